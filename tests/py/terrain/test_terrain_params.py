"""TerrainRenderParams: decoding a plain Python settings object, its errors in
their fixed order, the read-only properties and the repr."""

import inspect
import math
from types import SimpleNamespace as NS

import pytest

import quarvex
from terrain_settings_fixture import make_settings, overlay_layer

TRP = quarvex.TerrainRenderParams

PROPERTIES = [
    "size_px", "render_scale", "msaa_samples", "z_scale", "cam_target", "cam_radius", "cam_phi_deg", "cam_theta_deg",
    "cam_gamma_deg", "fov_y_deg", "clip", "exposure", "gamma", "albedo_mode", "colormap_strength",
    "hue_variation_strength", "material_slope_bias", "material_layer_centers", "nodata_height_below", "ao_weight",
    "height_curve_mode", "height_curve_strength", "height_curve_power", "lambert_contrast", "colormap_srgb",
    "output_srgb_eotf", "camera_mode", "culling", "shading", "vt_store", "prefetch_horizon_ms",
    "vt_upload_budget_bytes", "debug_mode", "aa_samples", "aa_seed", "terrain_data_revision", "height_curve_lut",
    "overlays", "light", "ibl", "shadows", "triplanar", "pom", "lod", "sampling", "clamp", "python_object",
    "material_map_paths",
]


def refusal(settings):
    with pytest.raises(Exception) as info:
        TRP(settings)
    return type(info.value).__name__, str(info.value)


def test_the_class_surface():
    assert TRP.__doc__.endswith("Terrain render parameter wrapper used by the native renderer.")
    assert TRP.__text_signature__ == "(params)"
    members = [name for name, value in vars(TRP).items() if isinstance(value, property)]
    assert members == PROPERTIES
    assert TRP.ao_weight.__doc__ == "P5: Get AO weight (0.0 = no AO, 1.0 = full AO)"
    assert TRP.camera_mode.__doc__ == \
        'P7: Camera projection mode ("screen" = fullscreen triangle, "mesh" = perspective grid)'
    assert not TRP.size_px.__doc__
    assert TRP.project_terrain_depth.__text_signature__ == "($self, heightmap, size_px, nodata_height_below=None)"
    assert TRP.project_terrain_points.__doc__.splitlines()[-1] == \
        "camera and height transform used by the mesh/flat-clipmap terrain pass."
    assert TRP.screen_space_settings.__text_signature__ == "($self)"
    params = TRP(params=make_settings())
    for name in PROPERTIES:
        with pytest.raises(AttributeError):
            setattr(params, name, None)


def test_repr():
    settings = make_settings(size_px=(1920, 1080), overlays=[overlay_layer(), overlay_layer()], msaa_samples=4)
    assert repr(TRP(settings)) == "TerrainRenderParams(size_px=(1920,1080) , overlays=2, msaa_samples=4)"


CORE_REFUSALS = [
    ({"msaa_samples": 3}, "msaa_samples must be one of 1, 2, 4, or 8"),
    ({"msaa_samples": 0}, "msaa_samples must be one of 1, 2, 4, or 8"),
    ({"msaa_samples": 16}, "msaa_samples must be one of 1, 2, 4, or 8"),
    ({"msaa_samples": -1}, "msaa_samples must be an integer >= 1"),
    ({"msaa_samples": 4.0}, "msaa_samples must be an integer >= 1"),
    ({"msaa_samples": 3, "render_scale": 0}, "msaa_samples must be one of 1, 2, 4, or 8"),
    ({"msaa_samples": 3, "terrain_span": "x"}, "terrain_span must be a float value"),
    ({"size_px": [800, 600]}, "size_px must be a tuple of two integers, got [800, 600]"),
    ({"size_px": (800.0, 600)}, "size_px must be a tuple of two integers, got (800.0, 600)"),
    ({"size_px": (-1, "a")}, "size_px must be a tuple of two integers, got (-1, 'a')"),
    ({"size_px": (-1, 600)}, "size_px components must be non-negative"),
    ({"size_px": (2 ** 32, 600)}, "size_px components must be at most 4294967295"),
    ({"render_scale": 0.0}, "render_scale must be positive"),
    ({"z_scale": -1.0}, "z_scale must be positive"),
    ({"exposure": 1e39}, "exposure must be a finite float"),
    ({"exposure": "1.0"}, "exposure must be a float value"),
    ({"cam_target": "abc"}, "cam_target must be a list of three floats, got 'abc'"),
    ({"cam_target": [1, 2]}, "cam_target must contain exactly three floats"),
    ({"cam_target": [1, 2, 3, "x"]}, "cam_target must be a list of three floats, got [1, 2, 3, 'x']"),
    ({"cam_target": [0, math.nan, 0]}, "cam_target entries must be finite floats"),
    ({"cam_radius": 0.0}, "cam_radius must be positive"),
    ({"cam_radius": 0.0, "cam_theta_deg": "x"}, "cam_theta_deg must be a float value"),
    ({"cam_gamma_deg": "x"}, "cam_gamma_deg must be a float value"),
    ({"fov_y_deg": 180.5}, "fov_y_deg must be within [0, 180]"),
    ({"clip": [0.1, 100.0]}, "clip must be a tuple of two floats, got [0.1, 100.0]"),
    ({"clip": (0.1, math.inf)}, "clip values must be finite floats"),
    ({"clip": (1.0, 1.0)}, "clip tuple must satisfy near > 0 and near < far"),
    ({"gamma": 0.0}, "gamma must be positive"),
    ({"albedo_mode": 5}, "albedo_mode must be a string"),
    ({"albedo_mode": "Mix", "colormap_strength": 2}, "albedo_mode 'Mix' is not supported"),
    ({"colormap_strength": 2}, "colormap_strength must be between 0 and 1"),
    ({"hue_variation_strength": None}, "hue_variation_strength must be a float value"),
    ({"material_slope_bias": math.inf}, "material_slope_bias must be a finite float"),
    ({"material_layer_centers": "abc"}, "material_layer_centers must be a sequence of floats"),
    ({"material_layer_centers": [0.2, 0.2]}, "material_layer_centers must be strictly increasing"),
    ({"material_layer_centers": [0.1, 0.4, 0.6, 0.8, 0.9]}, "material_layer_centers must hold 1 to 4 values"),
    ({"nodata_height_below": math.nan}, "nodata_height_below must be a finite float"),
    ({"height_curve_mode": 5}, "height_curve_mode must be a string"),
    ({"height_curve_mode": "Linear"},
     'height_curve_mode must be one of ["linear", "pow", "smoothstep", "lut"], got Linear'),
    ({"height_curve_power": 0.0}, "height_curve_power must be greater than zero"),
    ({"culling": "HZB_TWO_PHASE"}, "culling must be one of 'none', 'frustum', or 'hzb_two_phase'"),
    ({"shading": "deferred"}, "shading must be one of 'forward' or 'visibility'"),
    ({"prefetch_horizon_ms": math.inf}, "prefetch_horizon_ms must be finite and >= 0"),
    ({"vt_upload_budget_bytes": 0}, "vt_upload_budget_bytes must be greater than zero"),
    ({"terrain_data_revision": -1}, "terrain_data_revision must be a non-negative integer"),
    ({"vidovez_frame_json": 5}, "vidovez_frame_json must be a string"),
    ({"height_curve_mode": "lut", "height_curve_lut": [0.5] * 255},
     "height_curve_lut must have length 256 when height_curve_mode='lut'"),
    ({"height_curve_mode": "lut", "height_curve_lut": [0.5] * 255 + [1.0000001]},
     "height_curve_lut values must be finite floats within [0, 1]"),
    ({"height_curve_mode": "lut", "height_curve_lut": None},
     "height_curve_lut must be convertible to a 1D float array"),
]


@pytest.mark.parametrize("core, message", CORE_REFUSALS, ids=[m for _, m in CORE_REFUSALS])
def test_core_value_refusals(core, message):
    assert refusal(make_settings(**core)) == ("ValueError", message)


def test_missing_required_attributes_raise_the_interpreters_error():
    settings = make_settings()
    del settings.size_px
    with pytest.raises(AttributeError, match="size_px"):
        TRP(settings)
    with pytest.raises(AttributeError, match="height_curve_lut"):
        TRP(make_settings(height_curve_mode="lut"))


def test_core_defaults_of_optional_attributes():
    params = TRP(make_settings())
    assert params.hue_variation_strength == pytest.approx(0.08)
    assert params.material_slope_bias == 1.0
    assert params.material_layer_centers is None
    assert params.nodata_height_below is None
    assert (params.ao_weight, params.lambert_contrast) == (0.0, 0.0)
    assert (params.colormap_srgb, params.output_srgb_eotf) == (False, False)
    assert (params.camera_mode, params.culling, params.shading) == ("screen", "frustum", "forward")
    assert params.vt_store is None
    assert params.prefetch_horizon_ms == 100.0
    assert params.vt_upload_budget_bytes == 16777216
    assert (params.debug_mode, params.aa_samples, params.aa_seed, params.terrain_data_revision) == (0, 1, None, None)
    assert params.height_curve_lut is None


def test_lenient_values_fall_back_and_clamps_apply():
    params = TRP(make_settings(aa_samples=2.0, vt_upload_budget_bytes=-5, aa_seed=-1, culling=5,
                               prefetch_horizon_ms="10", hue_variation_strength=0.5, height_curve_strength=5,
                               ao_weight="heavy", camera_mode="mesh:zup", colormap_srgb=1, output_srgb_eotf=True))
    assert params.aa_samples == 1
    assert params.vt_upload_budget_bytes == 16777216
    assert params.aa_seed is None
    assert params.culling == "frustum"
    assert params.prefetch_horizon_ms == 100.0
    assert params.hue_variation_strength == pytest.approx(0.2)
    assert params.height_curve_strength == 1.0
    assert params.ao_weight == 0.0
    assert params.camera_mode == "mesh:zup"
    assert (params.colormap_srgb, params.output_srgb_eotf) == (False, True)
    assert TRP(make_settings(height_curve_strength=-1, aa_samples=0)).height_curve_strength == 0.0
    assert TRP(make_settings(aa_samples=0)).aa_samples == 1


def test_edges_that_decode():
    assert TRP(make_settings(size_px=(0, 600))).size_px == (0, 600)
    assert TRP(make_settings(fov_y_deg=0)).fov_y_deg == 0.0
    assert TRP(make_settings(fov_y_deg=180)).fov_y_deg == 180.0
    assert TRP(make_settings(prefetch_horizon_ms=-0.0)).prefetch_horizon_ms == 0.0
    assert TRP(make_settings(cam_target=(0, 0, 1))).cam_target == [0.0, 0.0, 1.0]
    assert TRP(make_settings(exposure=True)).exposure == 1.0
    assert TRP(make_settings(height_curve_mode="pow", height_curve_lut="not a table")).height_curve_lut is None
    lut = [i / 255 for i in range(256)]
    params = TRP(make_settings(height_curve_mode="lut", height_curve_lut=lut))
    assert params.height_curve_lut == pytest.approx(lut)
    assert params.height_curve_lut is not params.height_curve_lut


def test_vt_store_is_a_text_or_an_objects_path():
    assert TRP(make_settings(vt_store="")).vt_store == ""
    assert TRP(make_settings(vt_store=NS(path="tiles/store.vt"))).vt_store == "tiles/store.vt"
    assert TRP(make_settings(vt_store=NS())).vt_store is None
    assert TRP(make_settings(vt_store=NS(path=5))).vt_store is None


@pytest.mark.parametrize("store, name", [("store.vt\0x", "vt_store"), (NS(path="store.vt\0x"), "vt_store.path")])
def test_a_vt_store_path_with_a_null_character_is_refused(store, name):
    # The system call would open "store.vt" instead.
    with pytest.raises(ValueError) as caught:
        TRP(make_settings(vt_store=store))
    assert str(caught.value) == f"argument '{name}' contains an embedded null character"


def test_sub_objects_fail_in_the_fixed_order():
    settings = make_settings()
    del settings.clamp
    settings.light.azimuth_deg = "x"
    settings.water = NS(optics=NS(mode="bad"))
    with pytest.raises(AttributeError, match="clamp"):
        TRP(settings)

    settings = make_settings(sky=NS(turbidity=0.5))
    settings.light.color = [1, 1]
    assert refusal(settings) == ("ValueError", "light.color must contain exactly three components")

    settings = make_settings(water=NS(optics=NS(mode="Physical")))
    settings.light.color = [1, 1]
    assert refusal(settings) == ("ValueError", "water optics mode must be physical or procedural")


@pytest.mark.parametrize("group, attribute, value, message", [
    ("shadows", "resolution", 3000, "Render error: shadow resolution must be a positive power of two, got 3000"),
    ("shadows", "resolution", 0, "Render error: shadow resolution must be a positive power of two, got 0"),
    ("shadows", "cascades", 0, "Render error: shadow cascade count must be within 1..=4, got 0"),
    ("light", "color", "white", "light.color must be a sequence of three floats"),
    ("light", "elevation_deg", math.inf, "light.elevation_deg must be a finite float"),
    ("clamp", "height_range", [0, 1], "clamp.height_range must be a tuple of two floats, got [0, 1]"),
    ("sampling", "address_v", "Mirror",
     "sampling.address_v must be 'Repeat', 'ClampToEdge', or 'MirrorRepeat', got Mirror"),
    ("triplanar", "scale", "big", "triplanar.scale must be a float value"),
    ("pom", "scale", math.nan, "pom.scale must be a finite float"),
])
def test_sub_object_refusals(group, attribute, value, message):
    settings = make_settings()
    setattr(getattr(settings, group), attribute, value)
    assert refusal(settings) == ("ValueError", message)


def test_sky_checks_do_not_depend_on_the_switch():
    assert refusal(make_settings(sky=NS(enabled=False, turbidity=0.5))) == \
        ("ValueError", "sky.turbidity must be finite and in [1, 10]")
    assert refusal(make_settings(sky=NS(model="Voduza"))) == \
        ("ValueError", 'sky.model must be preetham, hosek-wilkie, approximate, or voduza; got "Voduza"')
    kind, message = refusal(make_settings(sky=NS(enabled=False, model="voduza", ozone_du=350.0)))
    assert kind == "RuntimeError"
    assert message.startswith("VODUZA TerrainRenderer could not resolve the shipped LUT bank: ")
    assert TRP(make_settings(sky=quarvex.SkySettings.preetham(3.0, 0.2)))


MISMATCH = "sky.turbidity=3.5 does not match the exact LUT handle value 2; refusing to substitute or relabel transport"


@pytest.mark.parametrize("appearance, own_refusal", [
    ({"sun_intensity": "bright"}, ("TypeError", "argument 'sun_intensity' must be float, not str")),
    ({"sky_exposure": None}, ("TypeError", "argument 'sky_exposure' must be float, not NoneType")),
    ({"sun_size": -1.0}, ("ValueError", "sky.sun_size must be finite and >= 0")),
])
def test_a_handle_mismatch_comes_before_the_appearance_values(appearance, own_refusal):
    handle = quarvex.atmosphere_bake_luts()  # turbidity 2
    sky = NS(model="voduza", lut_handle=handle, turbidity=3.5, **appearance)
    # Neither an unreadable nor an out-of-range appearance value hides the
    # mismatch: it is decided before they are read.
    assert refusal(make_settings(sky=sky)) == ("ValueError", MISMATCH)
    # With the handle's own turbidity the appearance value is what is refused.
    sky.turbidity = 2.0
    assert refusal(make_settings(sky=sky)) == own_refusal


def test_overlays():
    layer = overlay_layer()

    class Sub(quarvex.OverlayLayer):
        pass

    sub = Sub.__new__(Sub)
    params = TRP(make_settings(overlays=(layer, sub)))
    first, second = params.overlays, params.overlays
    assert first == [layer, sub] and first[0] is layer and first[1] is sub
    assert first is not second
    assert TRP(make_settings(overlays=None)).overlays == []
    for bad in ("layers", [layer, 1], 5):
        assert refusal(make_settings(overlays=bad)) == \
            ("ValueError", "overlays must be a sequence of quarvex.OverlayLayer objects")
    settings = make_settings()
    del settings.overlays
    with pytest.raises(AttributeError, match="overlays"):
        TRP(settings)
    with pytest.raises(TypeError, match="No constructor defined"):
        quarvex.OverlayLayer()


def test_properties_read_back_fresh_values_and_the_kept_objects():
    settings = make_settings(size_px=(640, 480), aa_seed=0, terrain_data_revision=7, nodata_height_below=-5,
                             material_layer_centers=[0.2, 0.5])
    params = TRP(settings)
    assert params.size_px == (640, 480) and isinstance(params.size_px, tuple)
    assert params.cam_target == [0.0, 0.0, 0.0] and isinstance(params.cam_target, list)
    assert params.clip == pytest.approx((0.1, 5000.0)) and isinstance(params.clip, tuple)
    assert params.aa_seed == 0
    assert params.terrain_data_revision == 7
    assert params.nodata_height_below == -5.0
    assert params.material_layer_centers == pytest.approx([0.2, 0.5])
    assert params.material_layer_centers is not params.material_layer_centers
    assert params.python_object is settings
    assert params.ibl is None
    for name in ("light", "shadows", "triplanar", "pom", "lod", "sampling", "clamp"):
        assert getattr(params, name) is getattr(settings, name)
    original_light = settings.light
    settings.light = NS(light_type="spot")
    assert params.light is original_light


def test_material_map_paths():
    params = TRP(make_settings(materials=NS(mask_path="m.png", albedo_path="a.png", normal_path="", roughness_path=3)))
    assert list(params.material_map_paths.items()) == [("albedo", "a.png"), ("mask", "m.png")]
    assert TRP(make_settings()).material_map_paths == {}


@pytest.mark.parametrize("name", ["albedo_path", "normal_path", "roughness_path", "mask_path"])
def test_a_material_map_path_with_a_null_character_is_refused(name):
    # The system call would open "a.png" instead.
    with pytest.raises(ValueError) as caught:
        TRP(make_settings(materials=NS(**{name: "a.png\0x"})))
    assert str(caught.value) == f"argument '{name}' contains an embedded null character"


def test_screen_space_settings():
    params = TRP(make_settings(screen_space=NS(ssr_enabled=True, ssao_radius=2.5, temporal_alpha="x")))
    settings = params.screen_space_settings()
    assert list(settings) == ["enabled", "ssao_enabled", "ssao_radius", "ssao_intensity", "ssgi_enabled",
                              "ssgi_intensity", "ssr_enabled", "ssr_intensity", "taa_enabled", "temporal_alpha"]
    assert settings["enabled"] is True and settings["ssr_enabled"] is True and settings["ssao_enabled"] is False
    assert settings["ssao_radius"] == 2.5
    assert settings["temporal_alpha"] == pytest.approx(0.1)
    assert params.screen_space_settings() is not settings


def compiled_frame(base_seed, samples):
    return quarvex.compile_frame(3, base_seed, samples, "{}", "{}")


def test_compiled_frame_must_match_seed_and_samples():
    frame = compiled_frame(11, 16)
    seed = frame.frame_seed
    assert TRP(make_settings(vidovez_frame_json=frame.to_json(), aa_seed=seed, aa_samples=16))
    assert refusal(make_settings(vidovez_frame_json=frame.to_json(), aa_samples=16)) == \
        ("ValueError", f"vidovez frame mismatch: aa_seed None != compiled frame_seed {seed}")
    assert refusal(make_settings(vidovez_frame_json=frame.to_json(), aa_seed=5, aa_samples=16)) == \
        ("ValueError", f"vidovez frame mismatch: aa_seed Some(5) != compiled frame_seed {seed}")
    assert refusal(make_settings(vidovez_frame_json=frame.to_json(), aa_seed=seed, aa_samples=4)) == \
        ("ValueError", "vidovez frame mismatch: aa_samples 4 != compiled samples 16")
    kind, message = refusal(make_settings(vidovez_frame_json="{"))
    assert kind == "ValueError" and message.startswith("compiled frame JSON parse failed: ")


def test_the_frame_check_comes_last():
    settings = make_settings(vidovez_frame_json="{", overlays="bad")
    assert refusal(settings) == ("ValueError", "overlays must be a sequence of quarvex.OverlayLayer objects")


def test_signature_of_the_constructor():
    assert str(inspect.signature(TRP)) == "(params)"
