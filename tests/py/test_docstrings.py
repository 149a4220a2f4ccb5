"""Every public function and class of the native module says what it is
beyond its text signature, except the names whose documentation is kept to
the signature on purpose: each of those is listed with the reason, and the
list is held to the module (a listed name that gains prose, or is no longer
there, fails until the list is corrected)."""

import inspect
import sys
from pathlib import Path

import pytest

import _quarvex

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import generate_stubs  # noqa: E402

# Why a name's documentation stops at its text signature. The topics' own
# tests pin most of these texts (a docstring of None, or exact prose).
SIGNATURE_ONLY = "its documentation is its text signature alone, a fixed part of the module's surface"
NO_CLASS_DOC = "the class carries no documentation of its own; its members and repr describe it"
SETTINGS_CLASS = "a settings value class: its documentation is its constructor signature alone"
EXCEPTION = "an exception type without documentation of its own; str() of it is the message"
PRIVATE = "underscore-private: an internal entry the package does not export"

EXEMPT = {
    "MemoryBudgetExceeded": EXCEPTION,
    "DegradedCapability": EXCEPTION,
    # Render cache
    **dict.fromkeys(["dizuvizuz_leaf_key", "dizuvizuz_pass_key", "dizuvizuz_engine_fingerprint",
                     "dizuvizuz_store_verify", "dizuvizuz_store_gc", "dizuvizuz_store_put_leaf",
                     "dizuvizuz_store_get", "dizuvizuz_restore_rgba8"], SIGNATURE_ONLY),
    # Astronomy and the sun
    **dict.fromkeys(["astro_body_position", "astro_moon_phase", "sky_set_observation", "sun_position",
                     "sun_position_utc"], SIGNATURE_ONLY),
    "SunPosition": NO_CLASS_DOC,
    # Vector rendering, the vector store and extrusion
    **dict.fromkeys(["vector_render_analytic_py", "vector_coverage_primitives_py", "extrude_polygon_py",
                     "add_polygons_py", "add_lines_py", "add_points_py", "add_graph_py", "clear_vectors_py",
                     "get_vector_counts_py", "extrude_polygon_gpu_py"], SIGNATURE_ONLY),
    # Mesh files
    **dict.fromkeys(["io_import_gltf_py", "io_import_gltf_with_materials_py"], SIGNATURE_ONLY),
    # Path tracing
    **dict.fromkeys(["hybrid_render", "render_brdf_tile", "render_brdf_tile_overrides"], SIGNATURE_ONLY),
    # Diagnostics, memory budget, render capture, demonstrations
    **dict.fromkeys(["enumerate_adapters", "device_probe", "global_memory_metrics", "set_memory_budget_policy",
                     "get_memory_budget_policy", "engine_info", "report_device", "c5_build_framegraph_report",
                     "c6_mt_record_demo", "c7_async_compute_demo", "native_degradations", "terrain_culling_stats",
                     "terrain_visibility_stats", "terrain_vt_stats", "terrain_seam_stats",
                     "clear_native_degradations", "capabilities", "begin_render_execution_capture",
                     "finish_render_execution_capture", "abort_render_execution_capture", "shader_report"],
                    SIGNATURE_ONLY),
    # Texture and height codecs
    **dict.fromkeys(["encode_bc7_rgba8", "decode_bc7_rgba8", "encode_bc5_rg8", "decode_bc5_rg8", "compress_dem",
                     "decompress_dem", "verify_dem"], SIGNATURE_ONLY),
    # Compiled frames
    **dict.fromkeys(["frame_seed", "compile_frame"], SIGNATURE_ONLY),
    "CompiledFrame": NO_CLASS_DOC,
    # Rasters, CRSs, grids, warping, reprojection, writing
    **dict.fromkeys(["read_raster_info", "read_raster", "write_raster", "parse_crs", "inspect_crs", "raster_crs",
                     "create_crs_transformer", "transform_bounds", "raster_transform", "transform_from_origin",
                     "transform_from_bounds", "array_bounds", "raster_bounds", "raster_resolution",
                     "validate_transform", "pixel_convention", "rowcol", "xy", "index", "bounds", "assign_crs",
                     "apply_nodata", "read_raster_mask", "window_from_bounds", "read_raster_window",
                     "window_transform", "assert_grid_compatible", "resample_raster", "align_raster_grid",
                     "align_raster_to", "reproject_raster", "calculate_default_transform", "warped_vrt_info",
                     "web_mercator_bounds"], SIGNATURE_ONLY),
    **dict.fromkeys(["RasterInfo", "VectorInfo", "AffineTransform", "CrsTransform"], NO_CLASS_DOC),
    # Geometry validation
    **dict.fromkeys(["validate_geometry", "is_valid", "repair_geometry"], SIGNATURE_ONLY),
    # Remote geodata, web tiles, gridded and thematic rasters
    **dict.fromkeys(["fetch_remote_geodata", "cache_geodata", "fetch_vector", "slippy_tile_index",
                     "read_gridded_dataset", "subset_grid", "prepare_landcover_raster",
                     "prepare_population_raster"], SIGNATURE_ONLY),
    # 3D Tiles
    **dict.fromkeys(["decode_b3dm_py", "tiles3d_traverse_py", "decode_pnts_py"], SIGNATURE_ONLY),
    # Text
    **dict.fromkeys(["rasterize_shaped_run", "bake_msdf_atlas", "bake_msdf_atlas_shaped"], SIGNATURE_ONLY),
    "ShapedText": NO_CLASS_DOC,
    # Classes of the render and interaction topics
    **dict.fromkeys(["ScreenSpaceGI", "Colormap1D", "Scene", "TerrainSpike", "AovFrame", "Frame", "HdrFrame",
                     "OfflineBatchResult", "OfflineMetrics", "SdfPrimitive", "SdfScene", "SdfSceneBuilder",
                     "PickResult", "TerrainQueryResult", "SelectionStyle", "RichPickResult", "HighlightStyle",
                     "LassoState", "HeightfieldHit"], NO_CLASS_DOC),
    **dict.fromkeys(["Light", "MaterialShading", "ShadowSettings", "GiSettings", "Atmosphere", "SSAOSettings",
                     "SSGISettings", "SSRSettings", "SkySettings", "VolumetricSettings", "SmokeRenderSettings"],
                    SETTINGS_CLASS),
    # Internal entries
    **dict.fromkeys(["_astro_night_golden_frame", "_pt_render_gpu_mesh", "_pt_render_gpu",
                     "_record_terrain_poster_certificate_inputs", "_shader_contract_parse", "_shader_ledger_rows",
                     "_shader_contract_check", "_shader_proof_targets", "_shader_verify", "_shader_containment",
                     "_shader_runtime_asserts", "_shader_ir_run"], PRIVATE),
}

# Names documented here with a summary, their arguments, result and errors.
DOCUMENTED = [
    "reproject_vector", "feature_count", "geometry_type", "vector_bounds", "vector_schema", "vector_crs",
    "geometry_measure", "measure_geometries", "geometry_centroid", "representative_point", "interpolate_line",
    "load_boundary", "read_cog", "query_osm_features", "parse_osm_features", "prepare_osm_scene",
    "load_context_vectors", "prepare_dem", "prepare_terrain_derivatives", "decode_terrarium_dem",
    "build_terrarium_dem", "load_building_footprints", "extract_building_heights", "estimate_local_utm",
    "configure_csm", "set_csm_enabled", "set_csm_light_direction", "set_csm_pcf_kernel", "set_csm_bias_params",
    "set_csm_debug_mode", "get_csm_cascade_info", "validate_csm_peter_panning", "numpy_to_exr",
    "render_debug_pattern_frame", "SmokeDomain", "SmokeEmitter", "SmokeStepSettings",
]


def prose(obj):
    """The documentation after the text signature (the interpreter strips
    the signature from __doc__ of builtins and of native classes)."""
    return inspect.cleandoc(obj.__doc__ or "").strip()


def public_objects():
    for name in generate_stubs.public_names(_quarvex):
        obj = getattr(_quarvex, name)
        if isinstance(obj, type) or callable(obj):
            yield name, obj


def test_every_public_name_has_documentation_unless_listed():
    missing = sorted(name for name, obj in public_objects() if not prose(obj) and name not in EXEMPT)
    assert missing == [], "document these, or list them with the reason: " + ", ".join(missing)


def test_the_exemption_list_is_true_to_the_module():
    public = dict(public_objects())
    assert sorted(set(EXEMPT) - set(public)) == [], "listed names the module does not have"
    documented = sorted(name for name in EXEMPT if prose(public[name]))
    assert documented == [], "these now have documentation: take them off the list"


@pytest.mark.parametrize("name", DOCUMENTED)
def test_a_documented_name_gives_its_summary_arguments_result_and_errors(name):
    obj = getattr(_quarvex, name)
    text = prose(obj)
    summary, _, rest = text.partition("\n\n")
    assert summary and "\n" not in summary and summary.endswith("."), text
    sections = ("Args", "Raises") if isinstance(obj, type) else ("Args", "Returns", "Raises")
    if name in ("get_csm_cascade_info", "validate_csm_peter_panning"):
        sections = ("Returns", "Raises")                 # they take no arguments
    assert all(f"{section}:\n    " in rest for section in sections), text
    # The text signature is still the interpreter's, ahead of the prose.
    assert obj.__text_signature__ is not None


# Members documented the same way (SmokeDomain.step keeps its bare signature,
# as its topic's tests pin).
MEMBERS = {
    "GlobeScene": ["fly_to", "scripted_descent", "default_descent_altitudes", "metrics", "snapshot",
                   "streaming_stats", "source", "target_name", "source_bounds", "current_position",
                   "source_dimensions", "rendered_waypoint_count"],
    "SmokeDomain": ["from_density", "set_density", "set_velocity", "add_emitter", "to_density_numpy",
                    "to_velocity_numpy", "to_particle_age_numpy", "sample_density", "sample_temperature",
                    "memory_report", "physics_report", "render_rgba", "render_projection_rgba", "dims",
                    "voxel_size", "origin", "time_seconds", "frame_index"],
    "Scene": ["render_png", "render_rgba", "add_instanced_mesh", "update_instanced_transforms",
              "clear_instanced_meshes",
              *(name for name in vars(_quarvex.Scene) if "ground_plane" in name or "dof" in name
                or "reflection" in name or "ibl" in name),
              "load_environment_map", "sample_brdf_lut",
              *(name for name in vars(_quarvex.Scene) if "native" in name or "text_mesh" in name),
              "set_msaa_samples",
              # point and spot lights
              "enable_point_spot_lights", "disable_point_spot_lights", "is_point_spot_lights_enabled",
              "add_point_light", "add_spot_light", "add_light_preset", "remove_light", "clear_all_lights",
              "get_light_count", "check_light_affects_point", "set_light_position", "set_light_direction",
              "set_light_color", "set_light_intensity", "set_light_range", "set_spot_light_cone",
              "set_spot_light_penumbra", "set_light_shadows", "set_ambient_lighting", "set_shadow_quality",
              "set_lighting_debug_mode",
              *(name for name in vars(_quarvex.Scene) if "rect_area_light" in name or "ltc" in name),
              *(name for name in vars(_quarvex.Scene) if "soft_light" in name),
              "set_light_inner_radius", "set_light_outer_radius", "set_light_falloff_exponent",
              "set_light_edge_softness", "set_light_falloff_mode", "set_light_shadow_softness", "set_light_preset",
              "get_light_effective_range", "light_affects_point",
              "enable_water_surface", "disable_water_surface", "is_water_surface_enabled", "set_water_surface_mode",
              "set_water_surface_height", "set_water_surface_size", "set_water_base_color", "set_water_hue_shift",
              "set_water_tint", "set_water_alpha", "set_water_wave_params", "set_water_flow_direction",
              "set_water_lighting_params", "set_water_preset", "update_water_animation", "get_water_surface_params",
              "enable_shoreline_foam", "disable_shoreline_foam", "set_shoreline_foam_params", "set_water_mask",
              *(name for name in vars(_quarvex.Scene) if "oit" in name), "is_dual_source_supported",
              *(name for name in vars(_quarvex.Scene) if "cloud" in name),
              "set_raster_overlay", "set_overlay_alpha", "disable_overlay", "enable_terrain", "disable_terrain",
              "enable_altitude_overlay", "disable_altitude_overlay", "set_altitude_overlay_alpha",
              "enable_gpu_contours", "disable_gpu_contours"],
    "Session": ["info", "adapter_name", "backend", "device_type"],
    "TerrainRenderer": ["set_lights", "light_debug_info", "render_terrain_pbr_pom", "render_with_aov", "info",
                        "clear_scatter_batches", "get_scatter_stats", "get_scatter_memory_report",
                        "get_probe_memory_report", "get_reflection_probe_memory_report"],
    "CompiledFrame": ["frame_index", "base_seed", "frame_seed", "samples", "camera_hash", "scene_hash",
                      "label_set_hash", "residency_hash", "lod_hash", "engine_revision", "to_json", "from_json"],
    "GlobeMetrics": sorted(name for name in vars(_quarvex.GlobeMetrics) if not name.startswith("_")),
    # The properties of the metadata records (as_dict keeps its bare signature), of the pick results and of
    # the clipmap, material-set and affine-transform values.
    **{cls: sorted(name for name, value in vars(getattr(_quarvex, cls)).items() if isinstance(value, property))
       for cls in ("RasterInfo", "VectorInfo", "PickResult", "RichPickResult", "TerrainQueryResult",
                   "HeightfieldHit", "ClipmapConfig", "ClipmapMesh", "MaterialSet", "AffineTransform")},
    "LassoState": ["state"],
}


@pytest.mark.parametrize("cls, member", [(c, m) for c, members in MEMBERS.items() for m in members])
def test_a_documented_member_gives_its_summary_and_result(cls, member):
    raw = vars(getattr(_quarvex, cls))[member]
    if isinstance(raw, property):
        text = prose(raw)
        assert text and "\n" not in text and text.endswith("."), text
        return
    function = raw.__func__ if isinstance(raw, staticmethod) else raw
    text = prose(function)
    summary, _, rest = text.partition("\n\n")
    assert summary and "\n" not in summary and summary.endswith("."), text
    assert "Returns:\n    " in rest, text
    takes_arguments = function.__text_signature__ not in ("($self)", "()")
    assert ("Args:\n    " in rest) == takes_arguments, text


# Scene's members whose documentation is their text signature with an empty
# description (the camera, height, statistics and ambient-occlusion methods).
SCENE_SIGNATURE_ONLY = {"set_camera_look_at", "set_height_from_r32f", "get_stats", "debug_uniforms_f32",
                        "debug_lut_format", "ssao_enabled", "set_ssao_enabled", "get_ssao_parameters",
                        "set_ssao_parameters"}


def test_every_scene_member_is_documented_but_the_signature_only_ones():
    bare = {name for name, value in vars(_quarvex.Scene).items()
            if not name.startswith("_") and not prose(value)}
    assert bare == SCENE_SIGNATURE_ONLY
