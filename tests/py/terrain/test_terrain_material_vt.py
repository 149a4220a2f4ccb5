"""TerrainRenderer's material virtual texture: registering image sources, the
configurations a frame refuses, the test seams, an albedo source seen on the
terrain (also through the pass cache after it is replaced), and normal and
mask sources seen in the shading."""
import math
import re
from types import SimpleNamespace

import numpy as np
import pytest
from PIL import Image

import _quarvex
import quarvex as qv

import terrain_view
from helpers import keep_picture
from terrain_ground_model import ground_uv, srgb_to_linear
# The registered albedo: SOURCE texels a side in four coloured quadrants.
from terrain_program_scenes import QUADRANTS, SOURCE, quadrant_image

SIZE = (96, 64)
TILE = 32


@pytest.fixture
def vt_renderer(renderer):
    renderer.clear_material_vt_sources()
    yield renderer
    renderer.clear_material_vt_sources()


def vt_section(**changes):
    layer = SimpleNamespace(family="albedo", virtual_size_px=(SOURCE, SOURCE), tile_size=TILE, tile_border=0,
                            fallback=(0.0, 0.0, 0.0, 1.0))
    section = SimpleNamespace(enabled=True, atlas_size=128, residency_budget_mb=1.0, max_mip_levels=8,
                              use_feedback=False, layers=[layer])
    for name, value in changes.items():
        setattr(layer if hasattr(layer, name) else section, name, value)
    return section


def view(**vt_changes):
    """An oblique view of a flat terrain from above its southern edge."""
    settings = terrain_view.oblique_view(SIZE, terrain_span=1.0, relief=0.1, shadows=False, sky=False)
    settings.cam_theta_deg = 45.0
    settings.cam_phi_deg = -90.0
    settings.albedo_mode = "material"
    settings.vt = vt_section(**vt_changes)
    return settings


def aov_layers(source_id):
    """The AOV layers the tests ask for: every layer, or the source id beside
    albedo and depth (the set test_terrain_aov_render asks for too). On a CPU
    device each set compiles the whole terrain program again (some 20 s a
    process), so every test asks for one of the two, whichever it reads."""
    return SimpleNamespace(enabled=source_id, albedo=True, normal=not source_id, depth=True, source_id=source_id,
                           format="png", output_dir=None)


def render(renderer, flat_scene_inputs, settings):
    materials, environment, heights = flat_scene_inputs
    return renderer.render_with_aov(materials, environment, qv.TerrainRenderParams(settings), heights)


def save_png(array, name):
    rgb = np.clip(np.asarray(array, float), 0.0, 1.0) ** (1.0 / 2.2)
    keep_picture(Image.fromarray((rgb * 255.0 + 0.5).astype(np.uint8)), name)


def test_a_registered_albedo_lies_on_the_terrain_as_the_view_predicts(vt_renderer, flat_scene_inputs):
    vt_renderer.register_material_vt_source(0, "albedo", quadrant_image(), (SOURCE, SOURCE))
    settings = view()
    beauty, aovs = render(vt_renderer, flat_scene_inputs, settings)
    albedo = aovs.albedo()
    save_png(albedo, "vt_albedo_aov.png")
    keep_picture(beauty, "vt_beauty.png")

    uv = ground_uv(settings)
    # Pixels well inside one quadrant of the texture: away from the halves'
    # seam (where pages meet and filtering mixes neighbours) and the edges.
    inside = np.all((uv > 0.04) & (uv < 0.96) & (np.abs(uv - 0.5) > 0.04), axis=2)
    assert inside.sum() > 300, inside.sum()
    for vh in range(2):
        for uh in range(2):
            region = inside & ((uv[..., 1] > 0.5) == bool(vh)) & ((uv[..., 0] > 0.5) == bool(uh))
            assert region.sum() > 40, (vh, uh, region.sum())
            expected = srgb_to_linear(QUADRANTS[vh][uh])
            np.testing.assert_allclose(albedo[region], np.broadcast_to(expected, albedo[region].shape), atol=0.02,
                                       err_msg=f"quadrant v{vh} u{uh}")
    # Beyond the far edge of the terrain the background shows: no albedo.
    beyond = np.any(uv > 1.04, axis=2) | np.isnan(uv[..., 0])
    assert beyond.sum() > 100 and np.all(albedo[beyond] == 0.0)

    stats = vt_renderer.get_material_vt_stats()
    # The frame published the same figures process-wide, as floats.
    published = qv.terrain_vt_stats()
    assert published == stats
    assert all(type(value) is float for value in published.values())
    assert published["resident_megabytes"] > 0.0 and "feedback_requests" in published
    # The block-compressed atlas arrays belong to the adapters that offer them.
    granted = set(qv.capabilities()["granted"])
    arrays_and_bc = {"texture_binding_array", "sampled_texture_and_storage_buffer_array_non_uniform_indexing",
                     "texture_compression_bc"} <= granted
    assert stats["source_count"] == 1.0 and stats["bindless_bc"] == (1.0 if arrays_and_bc else 0.0)
    assert stats["tiles_streamed"] >= 1.0 and stats["cache_misses"] == stats["tiles_streamed"]
    resident = vt_renderer.read_material_vt_resident_pages_for_test()
    assert len(resident) == stats["resident_pages"] >= 1
    assert all(key[0] == 0 and key[1] == 0 for key in resident)
    # A second frame finds every page resident and uploads nothing.
    render(vt_renderer, flat_scene_inputs, settings)
    again = vt_renderer.get_material_vt_stats()
    assert again["tiles_streamed"] == 0.0 and again["cache_hits"] >= len(resident)


def test_without_a_resident_page_the_fallback_colour_shows(vt_renderer, flat_scene_inputs):
    vt_renderer.register_material_vt_source(0, "albedo", quadrant_image(), (SOURCE, SOURCE))
    vt_renderer.set_material_vt_residency_schedule_for_test([])
    settings = view(fallback=(0.25, 0.5, 0.75, 1.0))
    _, aovs = render(vt_renderer, flat_scene_inputs, settings)
    albedo = aovs.albedo()
    save_png(albedo, "vt_fallback_aov.png")
    # Every pixel on the terrain, a pixel's footprint away from its edges
    # (the far rows span about 0.03 in v).
    uv = ground_uv(settings)
    covered = np.all((uv > 0.04) & (uv < 0.96), axis=2)
    assert covered.sum() > 3000
    # The layer stores 8-bit sRGB: near 0.75 one step is 0.01.
    np.testing.assert_allclose(albedo[covered], np.broadcast_to([0.25, 0.5, 0.75], albedo[covered].shape), atol=0.015)
    beyond = np.any(uv > 1.04, axis=2) | np.isnan(uv[..., 0])
    assert beyond.sum() > 100 and np.all(albedo[beyond] == 0.0)
    assert vt_renderer.read_material_vt_resident_pages_for_test() == []


def test_a_schedule_pages_in_exactly_its_tiles(vt_renderer, flat_scene_inputs):
    vt_renderer.register_material_vt_source(0, "albedo", quadrant_image(), (SOURCE, SOURCE))
    with pytest.raises(RuntimeError, match="^terrain VT residency schedule entry 1: unsupported family 'Albedo'$"):
        vt_renderer.set_material_vt_residency_schedule_for_test([("albedo", 0, 0, 0, 0), ("Albedo", 0, 0, 0, 0)])
    vt_renderer.set_material_vt_residency_schedule_for_test([("albedo", 0, 1, 0, 0), ("albedo", 0, 0, 0, 1)])
    render(vt_renderer, flat_scene_inputs, view())
    assert vt_renderer.read_material_vt_resident_pages_for_test() == [(0, 0, 0, 1, 0), (0, 0, 1, 0, 0)]
    stats = vt_renderer.get_material_vt_stats()
    assert (stats["cache_misses"], stats["tiles_streamed"]) == (2.0, 2.0)


@pytest.mark.parametrize("image, size, error, message", [
    (bytes(63), (4, 4), RuntimeError,
     "VT source 'albedo': VT ingest size mismatch: expected 64 RGBA8 bytes for 4x4, got 63"),
    (bytes(64), (0, 4), RuntimeError, "virtual_size_px must be > 0 in both dimensions"),
    (object(), (4, 4), TypeError, "image_or_pyramid must be bytes or numpy array"),
    # 2^31 · 2^31 · 4 bytes is 2^64: a product that wrapped to 0 would let
    # the empty image through to a mip chain of 2^62 bytes.
    (b"", (2**31, 2**31), RuntimeError,
     "VT source 'albedo': VT ingest of 2147483648x2147483648 RGBA8 texels exceeds 64-bit byte sizes"),
    (b"", (2**32 - 1, 2**32 - 1), RuntimeError,
     "VT source 'albedo': VT ingest of 4294967295x4294967295 RGBA8 texels exceeds 64-bit byte sizes"),
    (b"", (2**31, 2**30), RuntimeError, "VT source 'albedo': VT ingest size mismatch: expected 9223372036854775808 "
                                        "RGBA8 bytes for 2147483648x1073741824, got 0"),
])
def test_registering_a_source_refuses_what_it_cannot_use(vt_renderer, image, size, error, message):
    with pytest.raises(error) as raised:
        vt_renderer.register_material_vt_source(0, "albedo", image, size)
    assert str(raised.value) == message


def test_a_source_keeps_its_size_until_cleared(vt_renderer):
    vt_renderer.register_material_vt_source(0, "albedo", bytes(64), (4, 4), (0.1, 0.2, 0.3))
    vt_renderer.register_material_vt_source(0, "albedo", bytes(64), (4, 4))
    with pytest.raises(RuntimeError) as raised:
        vt_renderer.register_material_vt_source(0, "albedo", bytes(128), (8, 4))
    assert str(raised.value) == "Virtual size mismatch: existing (4, 4), new (8, 4)"
    vt_renderer.clear_material_vt_sources()
    vt_renderer.register_material_vt_source(0, "albedo", bytes(128), (8, 4))


def test_before_any_frame_the_readers_are_empty_and_the_statistics_zero(vt_renderer):
    assert vt_renderer.read_latest_vt_shader_feedback() == []
    assert vt_renderer.read_retained_vt_requests() == []
    assert vt_renderer.read_contributing_tiles() == []
    assert vt_renderer.read_material_vt_resident_pages_for_test() == []
    assert vt_renderer.resolve_captured_vt_feedback_provenance([(0, 0, 0, 0, 0)]) == []
    stats = vt_renderer.get_material_vt_stats()
    assert stats and all(value == 0.0 for name, value in stats.items() if name != "atlas_compression_ratio")
    with pytest.raises(RuntimeError, match="^material VT runtime is not initialized$"):
        vt_renderer.force_vt_feedback_not_ready_for_test(2)


@pytest.mark.parametrize("changes, message", [
    (dict(atlas_size=4096, tile_size=128, tile_border=4),
     "terrain VT atlas_size 4096 must be divisible by non-zero slot_size 136"),
    (dict(residency_budget_mb=512.5), "terrain VT residency budget 537395200 bytes exceeds the 512 MiB memory limit"),
    (dict(residency_budget_mb=0.0), "terrain VT residency budget must be a positive finite value"),
    (dict(residency_budget_mb=-1.0), "terrain VT residency budget must be a positive finite value"),
    (dict(residency_budget_mb=float("nan")), "terrain VT residency budget must be a positive finite value"),
    (dict(residency_budget_mb=float("inf")), "terrain VT residency budget must be a positive finite value"),
])
def test_a_frame_refuses_a_configuration_it_cannot_hold(vt_renderer, flat_scene_inputs, changes, message):
    vt_renderer.register_material_vt_source(0, "albedo", quadrant_image(), (SOURCE, SOURCE))
    with pytest.raises(RuntimeError) as raised:
        render(vt_renderer, flat_scene_inputs, view(**changes))
    assert str(raised.value).endswith(message), str(raised.value)


def test_a_requested_family_without_a_source_is_refused_before_rendering(vt_renderer, flat_scene_inputs):
    with pytest.raises(RuntimeError) as raised:
        render(vt_renderer, flat_scene_inputs, view())
    assert "family 'albedo' requested but no source registered for material 0" in str(raised.value)


def test_without_feedback_the_not_ready_window_is_refused_after_seeding(vt_renderer, flat_scene_inputs):
    # 4 x 4 tiles of 16 texels.
    vt_renderer.register_material_vt_source(0, "albedo", quadrant_image(), (SOURCE, SOURCE))
    render(vt_renderer, flat_scene_inputs, view(tile_size=16))
    with pytest.raises(RuntimeError, match="^material VT feedback buffer is disabled$"):
        vt_renderer.force_vt_feedback_not_ready_for_test(2)
    assert vt_renderer.read_retained_vt_requests() == [(0, 0, 0, 3, 3)]


def test_the_single_atlas_path_is_recorded_where_the_adapter_lacks_binding_arrays(vt_renderer, flat_scene_inputs):
    granted = set(qv.capabilities()["granted"])
    _quarvex.clear_native_degradations()
    vt_renderer.register_material_vt_source(0, "albedo", quadrant_image(), (SOURCE, SOURCE))
    render(vt_renderer, flat_scene_inputs, view())
    recorded = {(d["kind"], d["name"], d["consequence"]) for d in _quarvex.native_degradations()}
    bindless = ("rendering_fallback", "terrain_vt_bindless_atlas",
                "adapter lacks descriptor indexing; using the single-atlas compatibility path")
    bc = ("rendering_fallback", "terrain_vt_bc_atlas",
          "adapter lacks TEXTURE_COMPRESSION_BC; using raw RGBA8 atlas uploads")
    has_arrays = {"texture_binding_array",
                  "sampled_texture_and_storage_buffer_array_non_uniform_indexing"} <= granted
    assert (bindless in recorded) == (not has_arrays)
    assert (bc in recorded) == ("texture_compression_bc" not in granted)
    stats = vt_renderer.get_material_vt_stats()
    assert stats["bindless_bc"] == (1.0 if has_arrays and "texture_compression_bc" in granted else 0.0)


def test_the_draw_reports_the_pages_it_misses(vt_renderer, flat_scene_inputs):
    vt_renderer.register_material_vt_source(0, "albedo", quadrant_image(), (SOURCE, SOURCE))
    vt_renderer.set_material_vt_residency_schedule_for_test([])
    render(vt_renderer, flat_scene_inputs, view(use_feedback=True))
    feedback = vt_renderer.read_latest_vt_shader_feedback()
    # The near half of the ground is seen at a texel or less a pixel: both
    # of its mip-0 pages; farther away the coarser mip serves.
    assert {(0, 0, 0, 0, 0), (0, 0, 0, 1, 0)} <= set(feedback), feedback
    assert all(key[:2] == (0, 0) and key[2] <= 1 for key in feedback), feedback
    assert feedback == sorted(feedback, key=lambda k: (k[0], k[1], k[2], k[4], k[3]))
    assert set(vt_renderer.read_retained_vt_requests()) == set(feedback)
    # Nothing is resident, so no tile contributed.
    assert vt_renderer.read_contributing_tiles() == []


def test_feedback_brings_in_what_the_view_needs(vt_renderer, flat_scene_inputs):
    vt_renderer.register_material_vt_source(0, "albedo", quadrant_image(), (SOURCE, SOURCE))
    settings = view(use_feedback=True)
    for _ in range(3):
        render(vt_renderer, flat_scene_inputs, settings)
    assert vt_renderer.read_latest_vt_shader_feedback() == []
    assert vt_renderer.read_retained_vt_requests() == []
    resident = set(vt_renderer.read_material_vt_resident_pages_for_test())
    assert {(0, 0, 0, 0, 0), (0, 0, 0, 1, 0)} <= resident, resident


def test_the_forced_not_ready_window_holds_the_seeded_request(vt_renderer, flat_scene_inputs):
    # 4 x 4 tiles of 16 texels; only the first page is ever paged in.
    vt_renderer.register_material_vt_source(0, "albedo", quadrant_image(), (SOURCE, SOURCE))
    vt_renderer.set_material_vt_residency_schedule_for_test([("albedo", 0, 0, 0, 0)])
    settings = view(tile_size=16, use_feedback=True)
    render(vt_renderer, flat_scene_inputs, settings)
    vt_renderer.force_vt_feedback_not_ready_for_test(2)
    assert vt_renderer.read_retained_vt_requests() == [(0, 0, 0, 3, 3)]
    for _ in range(2):
        render(vt_renderer, flat_scene_inputs, settings)
        assert vt_renderer.read_retained_vt_requests() == [(0, 0, 0, 3, 3)]
        assert vt_renderer.get_material_vt_stats()["retained_requests"] == 1.0
    # The third frame's feedback is read: every missing page it saw joins.
    render(vt_renderer, flat_scene_inputs, settings)
    retained = vt_renderer.read_retained_vt_requests()
    assert len(retained) > 1 and (0, 0, 0, 3, 3) in retained
    assert (0, 0, 0, 0, 0) not in retained
    assert vt_renderer.read_material_vt_resident_pages_for_test() == [(0, 0, 0, 0, 0)]


def test_the_source_id_layer_names_the_albedo_source_that_textured_each_pixel(vt_renderer, flat_scene_inputs):
    vt_renderer.register_material_vt_source(0, "albedo", quadrant_image(), (SOURCE, SOURCE))
    settings = view()
    settings.aov = aov_layers(True)
    _, aovs = render(vt_renderer, flat_scene_inputs, settings)
    ids = np.asarray(aovs.source_id()).reshape(SIZE[1], SIZE[0])
    uv = ground_uv(settings)
    on_terrain = np.all((uv > 0.04) & (uv < 0.96), axis=2)
    beyond = np.any(uv > 1.04, axis=2) | np.isnan(uv[..., 0])
    # Albedo source of material 0: 1 + 4 * family 0 + 0.
    assert on_terrain.sum() > 3000 and np.all(ids[on_terrain] == 1)
    assert beyond.sum() > 100 and np.all(ids[beyond] == 0)
    # With nothing resident no page textured any pixel.
    vt_renderer.set_material_vt_residency_schedule_for_test([])
    _, aovs = render(vt_renderer, flat_scene_inputs, settings)
    assert not np.any(np.asarray(aovs.source_id()))


def test_a_moving_camera_prefetches_the_pages_ahead(vt_renderer, flat_scene_inputs):
    # A terrain ten units wide under a camera two units away sees a small
    # part of a 16 x 16 page grid; between frames the target moves east.
    big = np.tile(quadrant_image(), (4, 4, 1))
    vt_renderer.register_material_vt_source(0, "albedo", big, (256, 256))

    def frame(x, horizon_ms):
        settings = terrain_view.oblique_view(SIZE, terrain_span=10.0, relief=0.1, shadows=False, sky=False,
                                             distance=0.2)
        settings.cam_phi_deg, settings.albedo_mode = -90.0, "material"
        settings.cam_target = [x, 0.0, 0.0]
        settings.prefetch_horizon_ms = horizon_ms
        settings.vt = vt_section(virtual_size_px=(256, 256), tile_size=16, atlas_size=512)
        render(vt_renderer, flat_scene_inputs, settings)
        return vt_renderer.get_material_vt_stats()["prefetch_requests"], \
            set(vt_renderer.read_material_vt_resident_pages_for_test())

    assert frame(0.0, 50.0)[0] == 0.0  # a first frame has no motion to follow
    assert frame(0.0, 50.0)[0] == 0.0  # nor has a still camera
    before = frame(0.0, 0.0)[1]
    moved, after = frame(1.0, 50.0)
    assert moved > 0.0
    # Keys are (family, material, mip, x, y). Every new finest page lies
    # east of the old ones, and some beyond the part now in view (the target
    # at u = 0.6, the view about 0.14 either side: tiles up to 11): those
    # were fetched for where the camera is heading.
    fresh_x = [key[3] for key in after - before if key[2] == 0]
    assert fresh_x and min(fresh_x) > max(key[3] for key in before if key[2] == 0)
    assert max(fresh_x) >= 12, sorted(fresh_x)
    assert frame(2.0, 0.0)[0] == 0.0  # without a horizon nothing is fetched ahead


def save_enlarged(rgb8, name):
    """A uint8 RGB image four times enlarged (nearest), for looking at."""
    keep_picture(Image.fromarray(np.asarray(rgb8, np.uint8)).resize((4 * SIZE[0], 4 * SIZE[1]), Image.NEAREST), name)


def solid_image(rgb):
    image = np.zeros((SOURCE, SOURCE, 4), np.uint8)
    image[...] = rgb + (255,)
    return image


def test_a_cached_frame_follows_a_replaced_albedo_source(vt_renderer, flat_scene_inputs, tmp_path):
    materials, environment, heights = flat_scene_inputs
    settings = view()
    root = tmp_path / "cache"

    def cached():
        image = vt_renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(settings), heights,
                                                   cache=root).to_numpy()
        return image, vt_renderer.last_dizuvizuz_cache_report

    uv = ground_uv(settings)
    ground = np.all((uv > 0.1) & (uv < 0.9), axis=2)
    assert ground.sum() > 1000
    vt_renderer.register_material_vt_source(0, "albedo", solid_image((220, 30, 30)), (SOURCE, SOURCE))
    red, first = cached()
    assert "terrain.forward" in first["misses"]
    _, repeat = cached()
    assert "terrain.forward" in repeat["hits"]

    vt_renderer.register_material_vt_source(0, "albedo", solid_image((30, 30, 220)), (SOURCE, SOURCE))
    blue, report = cached()
    save_enlarged(red[..., :3], "vt_cache_red.png")
    save_enlarged(blue[..., :3], "vt_cache_blue.png")
    assert "terrain.forward" in report["misses"]
    # The ground is lit in the new source's colour, as an uncached frame
    # draws it.
    r, b = blue[..., 0].astype(int), blue[..., 2].astype(int)
    assert np.all(b[ground] > r[ground] + 40)
    r, b = red[..., 0].astype(int), red[..., 2].astype(int)
    assert np.all(r[ground] > b[ground] + 40)
    uncached = vt_renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(settings),
                                                  heights).to_numpy()
    np.testing.assert_array_equal(blue, uncached)


def family_view(*families):
    """The oblique view under an overhead sun, with albedo and the given
    families paged from sources of one geometry."""
    settings = view()
    settings.light.elevation_deg = 90.0
    settings.aov = aov_layers(False)
    settings.vt.layers = [SimpleNamespace(family=f, virtual_size_px=(SOURCE, SOURCE), tile_size=TILE, tile_border=0,
                                          fallback=None) for f in ("albedo",) + families]
    return settings


def halves_image(west, east):
    """RGBA8 bytes: `west` on the u < 0.5 half, `east` on the other."""
    image = np.zeros((SOURCE, SOURCE, 4), np.uint8)
    image[:, :SOURCE // 2] = west + (255,)
    image[:, SOURCE // 2:] = east + (255,)
    return image


def halves_of(settings):
    uv = ground_uv(settings)
    inside = np.all((uv > 0.06) & (uv < 0.94) & (np.abs(uv - 0.5) > 0.06), axis=2)
    west, east = inside & (uv[..., 0] < 0.5), inside & (uv[..., 0] > 0.5)
    assert west.sum() > 300 and east.sum() > 300
    return west, east


def render_family(renderer, flat_scene_inputs, settings, sources):
    renderer.clear_material_vt_sources()
    renderer.register_material_vt_source(0, "albedo", solid_image((150, 150, 150)), (SOURCE, SOURCE))
    for family, image in sources.items():
        renderer.register_material_vt_source(0, family, image, (SOURCE, SOURCE))
    beauty, aovs = render(renderer, flat_scene_inputs, settings)
    return beauty.to_numpy()[..., :3].astype(float), aovs


def test_a_normal_source_tilts_the_shading_normal_where_it_lies(vt_renderer, flat_scene_inputs):
    # West half: a tangent-space normal tilted 45 degrees towards east
    # (x = sin 45, z = cos 45, stored as 0.5 + 0.5 n); east half: flat.
    tilted = (round(255 * (0.5 + 0.5 * math.sqrt(0.5))), 128, round(255 * (0.5 + 0.5 * math.sqrt(0.5))))
    settings = family_view("normal")
    west, east = halves_of(settings)
    plain, _ = render_family(vt_renderer, flat_scene_inputs, settings, {"normal": solid_image((128, 128, 255))})
    beauty, aovs = render_family(vt_renderer, flat_scene_inputs, settings, {"normal": halves_image(tilted, (128, 128, 255))})
    normal = aovs.normal()
    save_enlarged(beauty, "vt_normal_beauty.png")
    save_enlarged((normal * 0.5 + 0.5).clip(0, 1) * 255, "vt_normal_aov.png")
    # The flat terrain's frame is world x east, y north, z up: the stored
    # normal comes out in world space as it was written (8-bit steps: 0.01).
    s = math.sqrt(0.5)
    np.testing.assert_allclose(normal[west], np.broadcast_to([s, 0.0, s], normal[west].shape), atol=0.02)
    np.testing.assert_allclose(normal[east], np.broadcast_to([0.0, 0.0, 1.0], normal[east].shape), atol=0.01)
    # Under the overhead sun the tilted half turns from the light and is
    # darker than the flat ground; the flat half is drawn as without tilt.
    assert np.all(beauty[west].sum(axis=1) < plain[west].sum(axis=1) - 15)
    np.testing.assert_allclose(beauty[east], plain[east], atol=2)


def test_a_mask_source_darkens_ambient_light_by_its_green_channel(vt_renderer, flat_scene_inputs):
    # Green is occlusion: zero on the west half removes the ambient light
    # there; white (the neutral mask) leaves the east half as without a mask.
    settings = family_view("mask")
    west, east = halves_of(settings)
    plain, _ = render_family(vt_renderer, flat_scene_inputs, settings, {"mask": solid_image((255, 255, 255))})
    occluded, _ = render_family(vt_renderer, flat_scene_inputs, settings, {"mask": solid_image((255, 0, 255))})
    beauty, _ = render_family(vt_renderer, flat_scene_inputs, settings, {"mask": halves_image((255, 0, 255), (255, 255, 255))})
    save_enlarged(beauty, "vt_mask_beauty.png")
    # The ambient share is visible: removing it darkens the ground.
    assert np.all(occluded[west].sum(axis=1) < plain[west].sum(axis=1) - 15)
    np.testing.assert_allclose(beauty[west], occluded[west], atol=2)
    np.testing.assert_allclose(beauty[east], plain[east], atol=2)


PAGES = 8  # pages per side of the provenance tests' source: 256 texels, 32 a page


def provenance_view(distance, source_id):
    """The flat terrain ten units wide seen from `distance` spans, with the
    source-id layer asked for or not, paging mip 0 only: whatever a pixel
    samples lies on the page under it."""
    settings = terrain_view.oblique_view(SIZE, terrain_span=10.0, relief=0.1, shadows=False, sky=False,
                                         distance=distance)
    settings.cam_theta_deg, settings.cam_phi_deg, settings.albedo_mode = 45.0, -90.0, "material"
    settings.vt = vt_section(virtual_size_px=(PAGES * TILE, PAGES * TILE), atlas_size=512, max_mip_levels=1,
                             use_feedback=True)
    settings.aov = aov_layers(source_id)
    return settings


def pages_under_pixels(settings, margin):
    """The (x, y) pages under the pixels that see the terrain, from where
    each pixel's ray meets it: those whose uv lies more than `margin` from
    every page seam, and those a pixel within `margin` of a seam may sample."""
    uv = ground_uv(settings)
    on_terrain = np.all((uv >= 0.0) & (uv < 1.0), axis=2)
    certain, possible = set(), set()
    for u, v in uv[on_terrain]:
        for du in (-margin, 0.0, margin):
            for dv in (-margin, 0.0, margin):
                x, y = (int(min(max(c, 0.0), 0.999999) * PAGES) for c in (u + du, v + dv))
                possible.add((x, y))
        cell = (u * PAGES % 1.0, v * PAGES % 1.0)
        if all(margin * PAGES < c < 1.0 - margin * PAGES for c in cell):
            certain.add((int(u * PAGES), int(v * PAGES)))
    return certain, possible


def test_a_frame_with_the_source_id_layer_lists_every_resident_page_it_sampled(vt_renderer, flat_scene_inputs):
    vt_renderer.register_material_vt_source(0, "albedo", np.tile(quadrant_image(), (4, 4, 1)), (256, 256))
    # From afar the whole terrain is seen, and a few frames page in all of it.
    for _ in range(3):
        render(vt_renderer, flat_scene_inputs, provenance_view(0.95, source_id=False))
    resident = set(vt_renderer.read_material_vt_resident_pages_for_test())
    assert resident == {(0, 0, 0, x, y) for x in range(PAGES) for y in range(PAGES)}
    # Nothing was missing: a frame without the source-id layer reports none.
    assert vt_renderer.read_contributing_tiles() == []

    # Near the terrain the view sees a few pages: the frame that writes the
    # source-id layer reports those, every one resident, and no other.
    settings = provenance_view(0.2, source_id=True)
    beauty, aovs = render(vt_renderer, flat_scene_inputs, settings)
    keep_picture(beauty, "vt_provenance_near.png")
    tiles = vt_renderer.read_contributing_tiles()
    sampled = {(t["tile_x"], t["tile_y"]) for t in tiles}
    certain, possible = pages_under_pixels(settings, margin=0.004)
    assert len(certain) >= 4 and len(possible) < PAGES * PAGES // 2, (certain, possible)
    assert certain <= sampled <= possible, (sorted(sampled), sorted(certain), sorted(possible))
    assert len(tiles) == len(sampled)
    assert {(0, 0, 0, x, y) for x, y in sampled} <= resident
    for t in tiles:
        assert (t["family"], t["family_slot"], t["source_id"], t["mip_level"]) == ("albedo", 0, 1, 0), t
        assert len(t["content_hash"]) == 64 and int(t["content_hash"], 16) >= 0
    # The capture is of the frame: a second read gives the same.
    assert vt_renderer.read_contributing_tiles() == tiles
    ids = np.asarray(aovs.source_id()).reshape(SIZE[1], SIZE[0])
    assert np.all(ids[np.all(ground_uv(settings) < 1.0, axis=2)] == 1)


def test_a_capture_the_feedback_bitmask_cannot_hold_is_refused_as_incomplete(vt_renderer, flat_scene_inputs):
    # 2048 texels in pages of 4: 512 x 512 pages on ten mips. A frame that
    # captures provenance sets bit (x + 512 (y + 512 (mip + 10 layer))) of a
    # bitmask of 65536 words, 2^21 bits: the albedo pages this view samples
    # (mips 0 to 2) lie below it, every normal page (layer 1) from 2,621,440
    # on lies beyond it.
    side, tile = 2048, 4
    image = np.full((side, side, 4), 128, np.uint8)
    for family in ("albedo", "normal"):
        vt_renderer.register_material_vt_source(0, family, image, (side, side))
    # Nothing is paged in: what the draw samples does not depend on residency.
    vt_renderer.set_material_vt_residency_schedule_for_test([])
    settings = provenance_view(0.2, source_id=True)
    settings.vt = vt_section(virtual_size_px=(side, side), tile_size=tile, atlas_size=128, max_mip_levels=10,
                             use_feedback=True)
    albedo_only = settings.vt.layers[0]
    settings.vt.layers = [albedo_only]
    render(vt_renderer, flat_scene_inputs, settings)
    assert vt_renderer.read_contributing_tiles() == []  # nothing resident, nothing lost

    settings.vt.layers = [albedo_only, SimpleNamespace(family="normal", virtual_size_px=(side, side),
                                                       tile_size=tile, tile_border=0, fallback=None)]
    render(vt_renderer, flat_scene_inputs, settings)
    pattern = r"^Failed to read contributing tiles: terrain VT provenance feedback overflowed by (\d+) samples; " \
              r"capture is incomplete$"
    with pytest.raises(RuntimeError, match=pattern) as first:
        vt_renderer.read_contributing_tiles()
    # The terrain fills the picture: each pixel sampled a normal page.
    lost = int(re.match(pattern, str(first.value)).group(1))
    assert lost >= SIZE[0] * SIZE[1], lost
    with pytest.raises(RuntimeError, match=pattern) as again:
        vt_renderer.read_contributing_tiles()
    assert str(again.value) == str(first.value)


def smooth_image():
    """RGBA8 bytes of SOURCE texels a side whose colour changes on every
    page, smoothly enough that a texel's neighbours differ by a few levels:
    a page boundary sampled across the atlas slot beside it shows."""
    v, u = (np.mgrid[0:SOURCE, 0:SOURCE] + 0.5) / SOURCE
    image = np.full((SOURCE, SOURCE, 4), 255, np.uint8)
    image[..., 0] = np.round(128 + 110 * np.sin(2 * np.pi * 1.5 * u))
    image[..., 1] = np.round(128 + 110 * np.cos(2 * np.pi * 1.25 * v))
    image[..., 2] = np.round(128 + 100 * np.sin(2 * np.pi * (u + v)))
    return image


def bilinear_linear(image, uv):
    """The source seen through a bilinear filter over its whole extent (its
    edges clamped), in linear colour: what a page border lets the atlas
    show across page seams."""
    linear = srgb_to_linear(image[..., :3])
    x = np.clip(uv[..., 0] * SOURCE - 0.5, 0.0, SOURCE - 1.0)
    y = np.clip(uv[..., 1] * SOURCE - 0.5, 0.0, SOURCE - 1.0)
    x0, y0 = np.floor(x).astype(int), np.floor(y).astype(int)
    x1, y1 = np.minimum(x0 + 1, SOURCE - 1), np.minimum(y0 + 1, SOURCE - 1)
    tx, ty = (x - x0)[..., None], (y - y0)[..., None]
    top = linear[y0, x0] * (1 - tx) + linear[y0, x1] * tx
    bottom = linear[y1, x0] * (1 - tx) + linear[y1, x1] * tx
    return top * (1 - ty) + bottom * ty


@pytest.mark.parametrize("border, atlas", [(0, 128), (2, 160), (4, 192)])
def test_page_seams_show_the_source_whatever_the_border(vt_renderer, flat_scene_inputs, border, atlas):
    # 4 x 4 pages of 16 texels on mip 0, at the borders users set: 4 (the
    # default), 2 and none; the atlas holds them eight to a row, so a page's
    # neighbour in the atlas is mostly not its neighbour on the ground. The
    # whole ground, seams included, shows the source as one filtered image;
    # without a border the filter stays on its page instead of reading the
    # atlas slot beside it.
    image = smooth_image()
    vt_renderer.register_material_vt_source(0, "albedo", image, (SOURCE, SOURCE))
    settings = view(tile_size=16, tile_border=border, atlas_size=atlas, max_mip_levels=1)
    settings.aov = aov_layers(False)
    _, aovs = render(vt_renderer, flat_scene_inputs, settings)
    albedo = aovs.albedo()
    save_png(albedo, f"vt_seams_border{border}.png")
    uv = ground_uv(settings)
    ground = np.all((uv > 0.005) & (uv < 0.995), axis=2)
    seams = ground & np.any(np.abs((uv * 4 + 0.5) % 1.0 - 0.5) < 4.0 / SOURCE, axis=2)
    assert ground.sum() > 3000 and seams.sum() > 150, (ground.sum(), seams.sum())
    expected = bilinear_linear(image, uv)
    # Levels of the 8-bit sRGB picture the albedo would be shown as.
    shown = lambda c: 255.0 * np.clip(c, 0.0, 1.0) ** (1.0 / 2.2)
    error = np.abs(shown(albedo[..., :3]) - shown(expected)).max(axis=2)
    assert np.percentile(error[ground], 99) < 4.0, np.percentile(error[ground], 99)
    assert error[seams].max() < 8.0, error[seams].max()


def test_an_albedo_image_colours_the_ground_alike_as_a_map_and_as_a_paged_source(vt_renderer, flat_scene_inputs,
                                                                                 tmp_path):
    # The same sRGB picture given as the material albedo map and registered
    # as the paged albedo: both paths decode it to the same linear colours.
    image = smooth_image()
    path = tmp_path / "albedo.png"
    Image.fromarray(image).save(path)
    vt_renderer.register_material_vt_source(0, "albedo", image, (SOURCE, SOURCE))
    paged_settings = view(tile_border=4, atlas_size=160, max_mip_levels=1)
    paged_settings.aov = aov_layers(False)
    _, paged = render(vt_renderer, flat_scene_inputs, paged_settings)
    mapped_settings = view()
    mapped_settings.vt.enabled = False
    mapped_settings.aov = aov_layers(False)
    mapped_settings.materials = SimpleNamespace(albedo_path=str(path))
    _, mapped = render(vt_renderer, flat_scene_inputs, mapped_settings)
    paged, mapped = paged.albedo()[..., :3], mapped.albedo()[..., :3]
    save_png(paged, "albedo_paged.png")
    save_png(mapped, "albedo_mapped.png")
    uv = ground_uv(paged_settings)
    ground = np.all((uv > 0.02) & (uv < 0.98), axis=2)
    assert ground.sum() > 3000
    shown = lambda c: 255.0 * np.clip(c, 0.0, 1.0) ** (1.0 / 2.2)
    difference = np.abs(shown(paged) - shown(mapped)).max(axis=2)[ground]
    assert np.median(difference) < 2.0 and np.percentile(difference, 99) < 6.0, (
        np.median(difference), np.percentile(difference, 99))
    # And both are the source's colours where the view predicts them.
    expected = shown(bilinear_linear(image, uv))[ground]
    assert np.median(np.abs(shown(mapped)[ground] - expected).max(axis=1)) < 2.0
