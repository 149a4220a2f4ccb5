"""The TerrainRenderer class: construction on a session, info and repr."""
import re

import pytest

import quarvex as qv


def test_info_and_repr_name_the_device_features(renderer):
    info = renderer.info()
    assert re.fullmatch(r"TerrainRenderer\(backend=wgpu, device=Features\((empty|[A-Z0-9_]+( \| [A-Z0-9_]+)*)\)\)",
                        info), info
    features = info[len("TerrainRenderer(backend=wgpu, device="):-1]
    assert repr(renderer) == f"TerrainRenderer(features={features})"


def test_class_documentation_is_its_signature():
    assert qv.TerrainRenderer.__doc__ == "(session)"


@pytest.mark.parametrize("value", [None, 3, "session"])
def test_session_argument_must_be_a_session(value):
    with pytest.raises(TypeError, match="session"):
        qv.TerrainRenderer(value)


COG_STREAMING = ("($self, dataset, terrain_extent_m, ring_count=4, ring_resolution=64, lod=2, tile_resolution=128, "
                 "max_in_flight=16, pool_size=2, coarse_prefill=True, max_resident_bytes=None, "
                 "overview_lonlat_bounds=None, max_gpu_visible_bytes=None)")

# The documented surface in registration order: the main block, then the
# offline accumulation block. None marks the read-only property; the
# private test barrier of height streaming is left out.
SURFACE = [
    ("set_lights", "($self, lights)"),
    ("light_debug_info", "($self)"),
    ("render_terrain_pbr_pom", "($self, material_set, env_maps, params, heightmap, target=None, water_mask=None, "
                               "time_seconds=0.0, certificate=None, cache=None)"),
    ("render_with_aov", "($self, material_set, env_maps, params, heightmap, water_mask=None, time_seconds=0.0, "
                        "certificate=None, cache=None)"),
    ("info", "($self)"),
    ("last_dizuvizuz_cache_report", None),
    ("set_scatter_batches", "($self, batches)"),
    ("clear_scatter_batches", "($self)"),
    ("get_scatter_stats", "($self)"),
    ("get_scatter_memory_report", "($self)"),
    ("get_probe_memory_report", "($self)"),
    ("get_reflection_probe_memory_report", "($self)"),
    ("register_material_vt_source", "(self, material_index, family, image_or_pyramid, virtual_size_px, "
                                    "fallback_color)"),
    ("clear_material_vt_sources", "(self)"),
    ("get_material_vt_stats", "(self)"),
    ("set_material_vt_residency_schedule_for_test", "(self, schedule)"),
    ("force_vt_feedback_not_ready_for_test", "(self, not_ready_frames)"),
    ("read_retained_vt_requests", "(self)"),
    ("read_material_vt_resident_pages_for_test", "(self)"),
    ("read_latest_vt_shader_feedback", "(self)"),
    ("pick_visibility_pixels", "(self, pixels)"),
    ("pick_visibility_pixels_cpu", "(self, pixels)"),
    ("read_contributing_tiles", "(self)"),
    ("resolve_captured_vt_feedback_provenance", "(self, feedback)"),
    ("enable_height_streaming", "($self, terrain_extent_m, ring_count=4, ring_resolution=64, lod=2, "
                                "tile_resolution=128, max_in_flight=16, pool_size=2, dem=None, coarse_prefill=True, "
                                "max_resident_bytes=None, max_gpu_visible_bytes=None)"),
    ("enable_height_streaming_cog", COG_STREAMING),
    ("enable_height_streaming_cog_globe", COG_STREAMING),
    ("disable_height_streaming", "($self)"),
    ("stream_height_tiles", "($self, camera_pos, max_uploads=8)"),
    ("stream_height_tiles_globe", "($self, camera_ecef, max_uploads=8)"),
    ("height_streaming_stats", "($self)"),
    ("begin_offline_accumulation", "($self, material_set, env_maps, params, heightmap, water_mask=None, "
                                   "jitter_sequence_samples=None)"),
    ("accumulate_batch", "($self, sample_count)"),
    ("read_accumulation_metrics", "($self, target_variance, tile_size=...)"),
    ("resolve_offline_hdr", "($self)"),
    ("upload_hdr_frame", "($self, data, size)"),
    ("tonemap_offline_hdr", "($self, hdr_frame)"),
    ("end_offline_accumulation", "($self)"),
]


def test_members_are_registered_in_their_documented_order_with_text_signatures():
    members = [name for name in vars(qv.TerrainRenderer) if not name.startswith("_")]
    assert members == [name for name, _ in SURFACE]
    for name, signature in SURFACE:
        member = vars(qv.TerrainRenderer)[name]
        if signature is None:
            assert isinstance(member, property)
            assert member.__doc__ == "Report the most recent native one-shot DIZUVIZUZ lookup."
        else:
            assert member.__text_signature__ == signature, name
