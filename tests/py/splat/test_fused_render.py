"""render_fused and render_fused_sequence: their keywords and documentation,
the view dicts, the refusals before any GPU work and the renderer's own, the
output dictionary, the certificate records, residency kept from view to view,
the hit kinds against the hard-proxy reference of the same scene, and that
nothing of a call is left behind. Images stay at most 32 x 32 pixels, one or
two samples and two frames, with every page resident."""

import gc
import inspect
import json

import numpy as np
import pytest

import _quarvex as q
from fused_scenes import (FLAT, OVERHEAD, REGION, ledger, loader_threads, longest_stall, opaque_splats,
                          picture_folder, pixel_of, point_store, save_classes, save_rgb)

RENDER_SIGNATURE = [
    "cam_origin", "cam_look_at", "width", "height", "splats", "splat_stores", "pointclouds", "heights", "spacing",
    "exaggeration", "terrain_albedo", "terrain_albedo_map", "terrain_albedo_sampling", "cam_up", "fov_y_deg", "spp",
    "frames", "seed", "exposure", "sun_azimuth_deg", "sun_elevation_deg", "sun_intensity", "sun_color",
    "sky_turbidity", "sky_ground_albedo", "sky_intensity", "kappa", "lidar_radius", "lidar_opacity",
    "ibl_occlusion_distance", "sun_angular_radius_deg", "splat_self_bias_sigmas", "lidar_self_bias_radii",
    "terrain_smooth_normals", "lidar_surfels", "brdf", "roughness", "metallic", "fog_density", "fog_height_falloff",
    "page_capacity", "splat_page_size", "splat_slots", "point_slots", "policy", "loader_threads", "tile_width",
    "tile_height", "aovs", "certificate", "cache"]
SEQUENCE_SIGNATURE = ["views", "width", "height"] + RENDER_SIGNATURE[4:13] + ["spp", "frames"] + \
    RENDER_SIGNATURE[23:41] + ["splat_page_size", "splat_slots", "point_slots", "policy", "loader_threads",
                               "tile_width", "tile_height", "aovs", "certificate", "cache"]
NOT_LITERAL = ["splat_stores", "pointclouds", "spacing", "terrain_albedo", "cam_up", "sun_color"]
STATISTICS = ["tiles", "frames", "restarts", "stale_frames", "variance", "logical_primitives", "page_count",
              "tlas_node_count", "terrain_bytes", "terrain_minmax_f16", "reservoir_valid_count", "paging",
              "peak_host_visible_bytes", "peak_device_local_bytes", "peak_total_bytes",
              "tracker_peak_host_visible_bytes", "tracker_limit_bytes"]
AUXILIARY = ["albedo", "normal", "direct", "position", "transmittance", "depth", "sun_cosine", "self_bias",
             "reservoir_visibility", "hit_kind"]
PAGING = ["miss_events", "services", "loads", "evictions", "resident_pages", "peak_resident_pages",
          "deferred_pages", "pool_bytes", "index_bytes"]
VIEW_KEYS = ("[\"cam_origin\", \"cam_look_at\", \"cam_up\", \"fov_y_deg\", \"sun_azimuth_deg\", "
             "\"sun_elevation_deg\", \"sun_intensity\", \"sun_color\", \"exposure\", \"seed\"]")
SPLAT = (0.0, 1.5, 0.0)
POINT = (2.0, 0.4, -1.5)
SUN = dict(sun_elevation_deg=45.0, sun_azimuth_deg=0.0, sun_intensity=2.0, sun_color=(1.0, 1.0, 1.0))
# Opaque splats, cheap renders; every page stays resident.
COMMON = dict(heights=FLAT, spp=1, frames=2, kappa=1000.0)
# A camera off the vertical, so that the default up vector works.
SIDE = dict(cam_origin=(0.0, 6.0, 8.0), cam_look_at=(0.0, 0.0, 0.0))
SEQUENCE_DEFAULTS = dict(cam_up=(0.0, 1.0, 0.0), fov_y_deg=45.0, sun_azimuth_deg=135.0, sun_elevation_deg=45.0,
                         sun_intensity=2.5, sun_color=(1.0, 0.97, 0.92), exposure=1.0, seed=0)


def report():
    return json.loads(q.render_execution_report())


# The module's first fused render (and the shaders it compiles) happens once:
# its tests run in one worker (`--dist loadgroup`) rather than once a worker.
pytestmark = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def splat():
    return opaque_splats([SPLAT], 0.3)


@pytest.fixture(scope="module")
def tiny(splat):
    """An 8 x 4 render of a splat over the terrain, seen from straight above."""
    return dict(OVERHEAD, width=8, height=4, splats=splat, **COMMON)


@pytest.fixture(scope="module")
def warmed(tiny):
    """The first fused render of a process keeps one placeholder buffer for
    good (bind groups may outlive any render); after it, a call must leave
    the ledger as it found it."""
    q.render_fused(**tiny)


@pytest.fixture
def unchanged(warmed):
    gc.collect()  # what earlier tests left to the collector is not this call's
    before = ledger()
    yield
    gc.collect()
    assert ledger() == before
    assert loader_threads() == []


# --- signatures and documentation ------------------------------------------

@pytest.mark.parametrize("function, names, required", [
    (q.render_fused, RENDER_SIGNATURE, RENDER_SIGNATURE[:4]),
    (q.render_fused_sequence, SEQUENCE_SIGNATURE, ["views"]),
])
def test_the_parameters_are_keyword_only_in_order(function, names, required):
    parameters = inspect.signature(function).parameters
    assert list(parameters) == names and len(names) == {51: 51, 42: 42}[len(names)]
    assert {p.kind for p in parameters.values()} == {inspect.Parameter.KEYWORD_ONLY}
    assert [n for n, p in parameters.items() if p.default is inspect.Parameter.empty] == required
    assert [n for n, p in parameters.items() if p.default is Ellipsis] == [n for n in NOT_LITERAL if n in names]


def test_render_fused_documents_its_signature_and_its_seam():
    signature = q.render_fused.__text_signature__
    assert signature.startswith("(*, cam_origin, cam_look_at, width, height, splats=None, splat_stores=..., ")
    assert 'brdf="lambert"' in signature and "sun_angular_radius_deg=0.2665" in signature
    assert q.render_fused.__doc__ == (
        "Render Gaussian splats, LiDAR/COPC points and a terrain heightfield with\n"
        "the fused ReSTIR integrator. Low-level seam; see `quarvex.splat.render_fused`.")
    assert "quarvex.splat.render_fused_sequence" in q.render_fused_sequence.__doc__


def test_defaults_are_those_of_the_table():
    fused = inspect.signature(q.render_fused).parameters
    assert {n: fused[n].default for n in ("spp", "frames", "seed", "kappa", "policy", "brdf", "loader_threads",
                                          "aovs", "page_capacity", "sky_intensity")} == {
        "spp": 2, "frames": 32, "seed": 0, "kappa": 4.0, "policy": "exact", "brdf": "lambert", "loader_threads": 2,
        "aovs": True, "page_capacity": 4096, "sky_intensity": 0.35}
    sequence = inspect.signature(q.render_fused_sequence).parameters
    assert (sequence["width"].default, sequence["height"].default) == (512, 512)


# --- render_fused refusals ------------------------------------------------

@pytest.mark.parametrize("missing", RENDER_SIGNATURE[:4])
def test_a_missing_required_argument_is_named(tiny, missing, unchanged):
    keywords = {k: v for k, v in tiny.items() if k != missing}
    with pytest.raises(TypeError, match=rf"^render_fused\(\) missing 1 required keyword-only argument: "
                                        rf"'{missing}'$"):
        q.render_fused(**keywords)


@pytest.mark.parametrize("change, error, message", [
    (dict(tile_width=256), ValueError, "tile_width and tile_height must be given together"),
    (dict(tile_height=4, tile_width=None), ValueError, "tile_width and tile_height must be given together"),
    (dict(policy="Exact"), ValueError, "unknown paging policy \"Exact\"; expected 'exact' or 'progressive'"),
    (dict(brdf="Lambert"), ValueError, "unknown brdf \"Lambert\""),
    (dict(heights=None, splats=None), ValueError,
     "fused render has no inputs: pass at least one of splats, pointcloud or terrain"),
    (dict(kappa=-0.0), RuntimeError, "[Render] Render error: splat kappa must be finite and > 0, got -0"),
    (dict(width=0), RuntimeError,
     "[Render] Render error: fused render requires non-zero width, height and frames"),
    (dict(frames=0), RuntimeError,
     "[Render] Render error: fused render requires non-zero width, height and frames"),
    (dict(spp=65), RuntimeError, "[Render] Render error: spp must be in 1..=64, got 65"),
    (dict(frames=4097), RuntimeError, "[Render] Render error: frames must be in 1..=4096, got 4097"),
    (dict(cam_origin=[0.0, 10.0, 0.0]), TypeError, "argument 'cam_origin' must be a tuple of 3 numbers, not list"),
    (dict(width=2**32), OverflowError, "argument 'width' is out of range"),
    (dict(exposure=None), TypeError, "argument 'exposure' must be float, not NoneType"),
    (dict(aovs=1), TypeError, "argument 'aovs' must be bool, not int"),
    (dict(colour=1), TypeError, "render_fused() got an unexpected keyword argument 'colour'"),
])
def test_refusals_leave_nothing_behind(tiny, change, error, message, unchanged):
    with pytest.raises(error) as raised:
        q.render_fused(**{**tiny, **change})
    assert type(raised.value) is error
    assert str(raised.value).startswith(message)


def test_positional_arguments_are_refused():
    with pytest.raises(TypeError, match=r"^render_fused\(\) takes 0 positional arguments but 2 were given$"):
        q.render_fused((0.0, 1.0, 2.0), (0.0, 0.0, 0.0))


# --- render_fused results ---------------------------------------------------

def test_the_result_holds_the_image_the_planes_and_the_statistics(tiny, unchanged, picture_dir):
    out = q.render_fused(**tiny)
    save_rgb(picture_dir / "fused_tiny_radiance.png", out["radiance"])
    save_classes(picture_dir / "fused_tiny_hit_kind.png", out["hit_kind"])
    assert list(out) == ["rgba", "radiance", "aovs"] + AUXILIARY + STATISTICS
    assert out["aovs"] is True
    shapes = {key: (out[key].dtype, out[key].shape) for key in ["rgba", "radiance"] + AUXILIARY}
    f32 = np.float32
    assert shapes == {"rgba": (np.uint8, (4, 8, 4)), "radiance": (f32, (4, 8, 3)), "albedo": (f32, (4, 8, 3)),
                      "normal": (f32, (4, 8, 3)), "direct": (f32, (4, 8, 3)), "position": (f32, (4, 8, 3)),
                      "transmittance": (f32, (4, 8, 4)), "depth": (f32, (4, 8)), "sun_cosine": (f32, (4, 8)),
                      "self_bias": (f32, (4, 8)), "reservoir_visibility": (f32, (4, 8)),
                      "hit_kind": (np.uint8, (4, 8))}
    for key in ["rgba", "radiance"] + AUXILIARY:
        assert not out[key].flags.owndata and out[key].base is not None, key
    assert set(np.unique(out["hit_kind"])) <= {0, 3, 4, 5}
    # The splat straight below the camera, terrain around it.
    assert out["hit_kind"][1:3, 3:5].tolist() == [[4, 4], [4, 4]]
    assert out["hit_kind"][0, 2] == 3
    assert list(out["paging"]) == PAGING
    assert (out["tiles"], out["frames"], out["restarts"], out["page_count"], out["logical_primitives"]) == (
        1, 2, 0, 1, 1)
    assert out["paging"]["loads"] == 1 and out["paging"]["resident_pages"] == 1
    assert type(out["variance"]) is float and type(out["terrain_minmax_f16"]) is bool
    assert all(type(out[k]) is int for k in STATISTICS if k not in ("variance", "terrain_minmax_f16", "paging"))


def test_without_auxiliary_planes_the_result_has_twenty_keys(tiny):
    out = q.render_fused(**tiny, aovs=False)
    assert list(out) == ["rgba", "radiance", "aovs"] + STATISTICS and len(out) == 20
    assert out["aovs"] is False


def test_tiles_none_is_untiled_and_a_cache_changes_nothing(tiny):
    plain = q.render_fused(**tiny)
    both_none = q.render_fused(**tiny, tile_width=None, tile_height=None, cache="anything")
    assert both_none["tiles"] == 1
    assert np.array_equal(plain["rgba"], both_none["rgba"])
    assert np.array_equal(plain["radiance"], both_none["radiance"])
    tiled = q.render_fused(**tiny, tile_width=4, tile_height=4)
    assert tiled["tiles"] == 2


def test_the_certificate_names_the_model_and_eleven_inputs(tiny, unchanged):
    q.render_fused(**tiny, certificate=True)
    r = report()
    assert r["models"] == {"splat_fusion.unified_occlusion": (
        "shadow_transmittance = T_splat * T_lidar * T_terrain; analytic ray/Gaussian response T = exp(-kappa * "
        "alpha * exp(-g*/2)); stochastic alpha acceptance on scattering rays")}
    assert {k: v for k, v in r["inputs"].items() if k.startswith("fused.")} == {
        "fused.page_count": "1", "fused.logical_primitives": "1", "fused.paging_policy": "exact",
        "fused.kappa": "1000", "fused.lidar_radius": "0.2", "fused.lidar_opacity": "1",
        "fused.lidar_surfels": "true", "fused.seed": "0", "fused.spp": "1", "fused.frames": "2",
        "fused.brdf": "lambert"}
    q.render_fused(**{**tiny, "kappa": 4.0}, lidar_surfels=False, lidar_radius=0.25, seed=3, certificate=True)
    inputs = report()["inputs"]
    assert (inputs["fused.kappa"], inputs["fused.lidar_surfels"], inputs["fused.lidar_radius"],
            inputs["fused.seed"]) == ("4", "false", "0.25", "3")


def test_without_a_certificate_the_capture_still_finishes(tiny):
    q.render_fused(**tiny, seed=11, certificate=None)
    assert report()["inputs"]["fused.seed"] == "11"
    before = report()
    with pytest.raises(RuntimeError):
        q.render_fused(**{**tiny, "spp": 65}, seed=12)
    assert report() == before


# --- render_fused_sequence --------------------------------------------------

@pytest.mark.parametrize("albedo, sun_color", [((0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), ((0.6, 0.0, 0.0), (0.0, 1.0, 1.0))])
def test_ground_the_sun_cannot_light_renders_without_sunlight_or_reservoirs(albedo, sun_color):
    # No candidate has a positive target (albedo x sun colour is black), so
    # no reservoir is valid, and that is no fault of the reuse: the render
    # succeeds, its ground without any sunlight.
    out = q.render_fused(**dict(OVERHEAD, width=8, height=4, heights=FLAT, spp=1, frames=2, aovs=True,
                                terrain_albedo=albedo, sun_color=sun_color, sun_elevation_deg=45.0, sun_intensity=2.0))
    hit = out["hit_kind"] != 0
    assert hit.sum() >= 16 and out["reservoir_valid_count"] == 0
    assert np.allclose(out["albedo"][hit], albedo, atol=1e-3) and not out["direct"].any()
    # What the sky lights stays in the albedo's channels.
    lacking = [c for c in range(3) if albedo[c] == 0.0]
    assert not out["radiance"][hit][:, lacking].any()


def test_an_empty_view_list_is_refused_before_the_scene_is_looked_at():
    with pytest.raises(ValueError, match=r"^render_fused_sequence requires at least one view$"):
        q.render_fused_sequence(views=[], splats="not a cloud", heights="not an array")


@pytest.mark.parametrize("views, error, message", [
    ([SIDE, SIDE, dict(SIDE, exposur=1.0)], ValueError,
     f"unknown view key \"exposur\" in view 2; expected {VIEW_KEYS}"),
    # The first unknown key in the dict's own order is the one named.
    ([{"zoom": 1, **SIDE, "exposur": 1.0}], ValueError, f"unknown view key \"zoom\" in view 0; expected {VIEW_KEYS}"),
    # Keys are checked before any value is read.
    ([{"cam_origin": [0], "exposur": 1.0}], ValueError, "unknown view key \"exposur\" in view 0"),
    ([SIDE, {"cam_origin": (0.0, 6.0, 8.0)}], ValueError, "view 1 requires \"cam_look_at\""),
    ([{"cam_look_at": (0.0, 0.0, 0.0)}], ValueError, "view 0 requires \"cam_origin\""),
    ([dict(SIDE, cam_origin=[0.0, 6.0, 8.0])], TypeError, "argument 'views' must be a tuple of 3 numbers, not list"),
    ([dict(SIDE, exposure=None)], TypeError, "argument 'views' must be float, not NoneType"),
    ([dict(SIDE, seed=-1)], OverflowError, "argument 'views' is out of range"),
    ([dict(SIDE, cam_up=(0.0, 1.0))], ValueError, "argument 'views'"),
    ([{**SIDE, 1: 2}], TypeError, "argument 'views' must be str, not int"),
    ([SIDE, 5], TypeError, "argument 'views' must hold dicts, not int"),
    ("views", TypeError, "argument 'views' must be a sequence, not str"),
])
def test_view_dicts_are_checked_before_the_scene(views, error, message, unchanged):
    with pytest.raises(error) as raised:
        q.render_fused_sequence(views=views, splats="not a cloud")
    assert type(raised.value) is error
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize("change, error, message", [
    (dict(tile_width=64), ValueError, "tile_width and tile_height must be given together"),
    (dict(spp=65), RuntimeError, "[Render] Render error: spp must be in 1..=64, got 65"),
    (dict(frames=4097), RuntimeError, "[Render] Render error: frames must be in 1..=4096, got 4097"),
    (dict(width=0), RuntimeError, "[Render] Render error: fused render requires non-zero width, height and frames"),
    (dict(policy="Exact"), ValueError, "unknown paging policy \"Exact\"; expected 'exact' or 'progressive'"),
    # Every view is checked before the first renders.
    (dict(views=[SIDE, SIDE, dict(SIDE, fov_y_deg=0.0)]), RuntimeError,
     "[Render] Render error: fov_y must be in (0, 180) degrees, got 0"),
])
def test_sequence_refusals_leave_nothing_behind(splat, change, error, message, unchanged):
    keywords = dict(views=[SIDE, dict(SIDE, seed=1)], width=8, height=8, splats=splat, **COMMON)
    with pytest.raises(error) as raised:
        q.render_fused_sequence(**{**keywords, **change})
    assert type(raised.value) is error
    assert str(raised.value) == message


def test_a_view_of_only_a_camera_takes_the_defaults_of_the_table(splat, unchanged):
    common = dict(width=8, height=8, splats=splat, **COMMON)
    minimal = q.render_fused_sequence(views=(SIDE,), **common)
    assert isinstance(minimal, list) and len(minimal) == 1
    explicit = q.render_fused_sequence(views=[dict(SIDE, **SEQUENCE_DEFAULTS)], **common, tile_width=None,
                                       tile_height=None)
    assert np.array_equal(minimal[0]["radiance"], explicit[0]["radiance"])
    # ... and any other value shows.
    other = q.render_fused_sequence(views=[dict(SIDE, exposure=2.0)], **common)
    assert not np.array_equal(minimal[0]["rgba"], other[0]["rgba"])
    single = q.render_fused(**SIDE, **common)
    assert np.array_equal(minimal[0]["radiance"], single["radiance"])
    assert list(minimal[0]) == list(single)


def test_two_views_come_back_in_order_and_the_second_reuses_the_first_views_pages(splat, unchanged):
    common = dict(width=16, height=16, splats=splat, **COMMON)
    first, second = dict(SIDE, seed=0), dict(SIDE, seed=1)
    alone = q.render_fused_sequence(views=[first], **common)
    pair = q.render_fused_sequence(views=[first, second], **common, certificate=True)
    assert len(pair) == 2
    assert np.array_equal(pair[0]["radiance"], alone[0]["radiance"])
    assert not np.array_equal(pair[1]["radiance"], pair[0]["radiance"])
    assert alone[0]["paging"]["loads"] == 1
    assert pair[1]["paging"]["loads"] == alone[0]["paging"]["loads"]
    inputs = report()["inputs"]
    assert {k: v for k, v in inputs.items() if k.startswith("fused.")} == {
        "fused.page_count": "1", "fused.logical_primitives": "1", "fused.paging_policy": "exact",
        "fused.views": "2", "fused.spp": "1", "fused.frames": "2"}
    assert report()["models"] == {"splat_fusion.unified_occlusion": (
        "shadow_transmittance = T_splat * T_lidar * T_terrain; analytic ray/Gaussian response T = exp(-kappa * "
        "alpha * exp(-g*/2)); stochastic alpha acceptance on scattering rays")}


# --- the fused render against the hard-proxy reference ----------------------

def test_hit_kinds_agree_with_the_reference_classes(tmp_path_factory, splat, unchanged):
    store = point_store(tmp_path_factory.mktemp("points") / "point.store", [POINT])
    scene = dict(OVERHEAD, width=32, height=32, heights=FLAT, splats=splat,
                 pointclouds=[(store, (0.0, 0.0, 0.0), False)], kappa=1000.0, **SUN)
    fused = q.render_fused(**scene, spp=1, frames=2)
    proxies = q.render_fused_reference(**scene, region=REGION, frames=4)
    folder = picture_folder(tmp_path_factory)
    save_rgb(folder / "fused_mixed_radiance.png", fused["radiance"])
    save_classes(folder / "fused_mixed_hit_kind.png", fused["hit_kind"])
    save_classes(folder / "fused_mixed_reference_class.png", proxies["receiver_class"])
    assert (fused["hit_kind"] == proxies["receiver_class"]).mean() >= 0.95
    at = lambda point: pixel_of(point, 32, 32)  # noqa: E731
    assert fused["hit_kind"][at(SPLAT)] == 4 and fused["hit_kind"][at(POINT)] == 5
    # The splat's shadow on the ground 1.5 toward -x, the lit ground as far toward +x.
    shade, lit = at((-1.5, 0.0, 0.0)), at((1.5, 0.0, 0.0))
    assert fused["hit_kind"][shade] == fused["hit_kind"][lit] == 3
    assert fused["radiance"][shade].max() < 0.5 * fused["radiance"][lit].min()


# --- the interpreter lock ----------------------------------------------------

@pytest.mark.parametrize("render", ["render_fused", "render_fused_sequence", "render_fused_reference"])
def test_other_python_threads_run_while_the_views_render(splat, warmed, render):
    scene = dict(width=32, height=32, heights=FLAT, splats=splat, kappa=1000.0)
    calls = {
        "render_fused": lambda: q.render_fused(**OVERHEAD, **scene, spp=2, frames=4),
        "render_fused_sequence": lambda: q.render_fused_sequence(views=[SIDE] * 2, **scene, spp=2, frames=4),
        "render_fused_reference": lambda: q.render_fused_reference(**OVERHEAD, **scene, region=REGION, frames=4),
    }

    def three_renders():
        for _ in range(3):
            calls[render]()

    took, stall = longest_stall(three_renders)
    # Holding the lock would stall the other thread for most of each render.
    assert stall < 0.25 * took
