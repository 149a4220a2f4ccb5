"""TerrainSpike: construction, settings and the uniform image they feed, the
memory report, and what a PNG render shows."""

import gc

import numpy as np
import pytest

import _quarvex as q
from quarvex.diagnostics import render_certificate
from png_pixels import read_rgba_png
from spike_picture import CLEAR, flat_ground_colour, fresh_uniforms, pixel_centres, project, signed_distances


@pytest.fixture(scope="module")
def spike():
    return q.TerrainSpike(100, 50)


def test_initial_uniform_image_is_the_default_camera_and_settings(spike):
    u = fresh_uniforms(spike)
    assert u.dtype == np.float32 and u.shape == (44,)
    view = np.array([0.7071067, -0.3015113, 0.6396022, 0, 0, 0.9045340, 0.4264014, 0,
                     -0.7071067, -0.3015113, 0.6396022, 0, 0, 0, -4.6904159, 1], dtype=np.float32)
    np.testing.assert_allclose(u[:16], view, atol=1e-6)
    assert u[16] == pytest.approx(2.4142134 / 2.0, rel=1e-6)
    assert u[21] == pytest.approx(2.4142134, rel=1e-6)
    np.testing.assert_allclose(u[26:28], [-1.001001, -1.0], rtol=1e-6)
    assert u[30] == pytest.approx(-0.1001001, rel=1e-6)
    np.testing.assert_allclose(u[32:36], [0.4319342, 0.8638684, 0.2591605, 1.0], rtol=1e-6)
    assert list(u[36:40]) == [1.0, 1.0, 1.0, 0.0]
    assert list(u[40:44]) == [1.0, 1.0, 0.0, 15.0]
    assert spike.debug_lut_format() == "Rgba8UnormSrgb"


@pytest.mark.parametrize("name", ["Viridis", "plasma", ""])
def test_unknown_colour_map_names_are_refused(name):
    with pytest.raises(RuntimeError) as caught:
        q.TerrainSpike(8, 8, colormap=name)
    assert str(caught.value) == f"Unknown colormap '{name}'. Supported: viridis, magma, terrain"


def test_defaults_given_as_none_and_every_named_map_construct():
    for name in (None, "viridis", "magma", "terrain"):
        assert q.TerrainSpike(8, 4, None, name).debug_uniforms_f32()[16] == pytest.approx(2.4142134 / 2.0)


@pytest.mark.parametrize(
    "call, index, stored",
    [
        (lambda r: r.set_skirt_mask(31), 43, 15.0),
        (lambda r: r.set_skirt_mask(6), 43, 6.0),
        (lambda r: r.set_skirt_edges(True, False, True, False), 43, 5.0),
        (lambda r: r.set_skirt_depth(-0.0), 42, 0.0),
        (lambda r: r.set_skirt_depth(0.25), 42, 0.25),
        (lambda r: r.set_lod_morph(1.5), 40, 1.0),
        (lambda r: r.set_lod_morph(-2.0), 40, 0.0),
        (lambda r: r.set_lod_morph(0.5, 0.99999998), 41, 1.0),  # narrows to 1.0f
        (lambda r: r.set_lod_morph(0.5, 3.0), 41, 3.0),
    ],
)
def test_setters_store_their_value_in_the_uniform_image(call, index, stored):
    r = q.TerrainSpike(16, 16, 2)
    call(r)
    assert fresh_uniforms(r)[index] == np.float32(stored)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda r: r.set_skirt_depth(-1e-30), "skirt depth must be finite and >= 0"),
        (lambda r: r.set_skirt_depth(float("nan")), "skirt depth must be finite and >= 0"),
        (lambda r: r.set_skirt_depth(float("inf")), "skirt depth must be finite and >= 0"),
        (lambda r: r.set_lod_morph(0.5, float("inf")), "coarse_factor must be finite and >= 1.0"),
        (lambda r: r.set_lod_morph(0.5, 0.5), "coarse_factor must be finite and >= 1.0"),
        (lambda r: r.set_lod_morph(0.5, 0.99999997), "coarse_factor must be finite and >= 1.0"),  # 0.99999994f
    ],
)
def test_refused_settings_raise_value_error_and_change_nothing_else(call, message):
    r = q.TerrainSpike(16, 16, 2)
    before = fresh_uniforms(r).copy()
    with pytest.raises(ValueError) as caught:
        call(r)
    assert str(caught.value) == message
    assert np.array_equal(fresh_uniforms(r)[41:], before[41:])


def test_a_refused_coarse_factor_keeps_the_morph_for_the_next_upload():
    r = q.TerrainSpike(16, 16, 2)
    with pytest.raises(ValueError):
        r.set_lod_morph(0.5, float("inf"))
    assert fresh_uniforms(r)[40] == 1.0  # nothing uploaded yet
    r.set_skirt_depth(0.0)
    assert fresh_uniforms(r)[40] == 0.5


@pytest.mark.parametrize(
    "args, message",
    [
        (((0, 5, 0), (0, 0, 0), (0, 1, 0), 45, 0.1, 100), "up vector must not be colinear with view direction"),
        (((3, 2, 3), (0, 0, 0), (0, 1, 0), 180, 0.1, 100), "fovy_deg must be finite and in (0, 180)"),
        (((3, 2, 3), (0, 0, 0), (0, 1, 0), 45, 0.0, 100), "znear must be finite and > 0"),
        (((3, 2, 3), (0, 0, 0), (0, 1, 0), 45, 0.1, 0.1), "zfar must be finite and > znear"),
        (((3, float("nan"), 3), (0, 0, 0), (0, 1, 0), 45, 0.1, 100), "eye/target/up components must be finite"),
    ],
)
def test_invalid_cameras_raise_runtime_error_and_keep_the_matrices(args, message):
    r = q.TerrainSpike(100, 50, 2)
    before = fresh_uniforms(r).copy()
    with pytest.raises(RuntimeError) as caught:
        r.set_camera_look_at(*args)
    assert str(caught.value) == message
    assert np.array_equal(fresh_uniforms(r), before)


def test_the_default_camera_given_again_reproduces_the_initial_matrices(spike):
    r = q.TerrainSpike(100, 50, 2)
    r.set_camera_look_at((3, 2, 3), (0, 0, 0), (0, 1, 0), 45, 0.1, 100)
    np.testing.assert_allclose(fresh_uniforms(r)[:32], fresh_uniforms(spike)[:32], atol=2e-6)


METRIC_KEYS = [
    "buffer_count", "texture_count", "buffer_bytes", "texture_bytes", "host_visible_bytes", "total_bytes",
    "limit_bytes", "within_budget", "utilization_ratio", "resident_tiles", "resident_tile_bytes",
    "resident_tiles_albedo", "resident_bytes_albedo", "resident_tiles_normal", "resident_bytes_normal",
    "resident_tiles_mask", "resident_bytes_mask", "resident_tiles_height", "resident_bytes_height",
    "staging_bytes_in_flight", "staging_ring_count", "staging_buffer_size", "staging_buffer_stalls",
]


def test_memory_report_has_exactly_its_keys_and_counts_a_renderer(spike):
    # The report counts the whole process: objects earlier tests left to the
    # cycle collector would otherwise be freed between two of its reads.
    gc.collect()
    gc.disable()
    try:
        before = spike.get_memory_metrics()
        assert list(before) == METRIC_KEYS
        assert before["total_bytes"] == before["buffer_bytes"] + before["texture_bytes"]
        other = q.TerrainSpike(100, 50, 2)
        after = spike.get_memory_metrics()
        assert after["buffer_count"] - before["buffer_count"] == 6
        assert after["texture_count"] - before["texture_count"] == 3
        assert other.get_memory_metrics() == after
        del other
        assert spike.get_memory_metrics()["buffer_count"] == before["buffer_count"]
    finally:
        gc.enable()


# --- rendering -------------------------------------------------------------


def test_a_render_shows_the_grid_square_in_ramp_colour_on_the_clear_colour(spike, picture_dir):
    path = picture_dir / "spike_default_100x50.png"
    spike.render_png(str(path))
    image = read_rgba_png(path)
    assert image.shape == (50, 100, 4)

    u = fresh_uniforms(spike)
    corners = np.array([project(u, c, 100, 50) for c in [(-1.5, 0, -1.5), (1.5, 0, -1.5), (1.5, 0, 1.5), (-1.5, 0, 1.5)]])
    distance = signed_distances(corners, pixel_centres(100, 50)).reshape(50, 100)
    inside, outside = distance > 1.0, distance < -1.0
    assert inside.sum() > 300 and outside.sum() > 3000  # the square fills a good part of the frame

    ground = flat_ground_colour()
    assert np.abs(image[inside][:, :3].astype(int) - ground).max() <= 3
    assert np.all(image[inside][:, 3] == 255)
    assert np.abs(image[outside].astype(int) - CLEAR).max() <= 1


@pytest.mark.parametrize("mask, covered", [(15, True), (2 | 4, False), (1 | 8, True), (0, False)])
def test_skirts_hang_below_the_edges_whose_bit_is_set(mask, covered, picture_dir):
    """Seen from (3, 2, 3), the grid's +x and +z edges face the camera. The
    +z edge is the ring beyond v > 1, bit 8 ("top"); a 0.5 deep skirt under
    it covers the point 0.25 below the edge's middle only when bit 8 is set."""
    r = q.TerrainSpike(100, 50, 8)
    r.set_skirt_depth(0.5)
    r.set_skirt_mask(mask)
    path = picture_dir / f"spike_skirt_mask{mask}.png"
    r.render_png(str(path))
    image = read_rgba_png(path)
    u = fresh_uniforms(r)
    # Midway along the +z edge (x = 0, z = 1.5), a quarter unit down.
    x, y = project(u, (0.0, -0.25, 1.5), 100, 50)
    pixel = image[int(y), int(x)].astype(int)
    if covered:
        assert np.abs(pixel[:3] - flat_ground_colour()).max() <= 3
    else:
        assert np.abs(pixel - CLEAR).max() <= 1


def test_a_render_returns_the_host_visible_readback_and_writes_a_tight_image(spike, tmp_path):
    before = spike.get_memory_metrics()["host_visible_bytes"]
    path = tmp_path / "frame.PNG"
    spike.render_png(str(path))
    assert spike.get_memory_metrics()["host_visible_bytes"] == before
    assert read_rgba_png(path).shape == (50, 100, 4)
    assert not (tmp_path / "frame.PNG.partial").exists()


def test_an_unknown_extension_is_refused_and_writes_nothing(spike, tmp_path):
    path = tmp_path / "frame.bmp"
    with pytest.raises(RuntimeError, match="extension '.bmp'"):
        spike.render_png(str(path))
    assert list(tmp_path.iterdir()) == []


def test_a_failed_write_leaves_the_previous_file_whole(spike, tmp_path):
    path = tmp_path / "frame.png"
    spike.render_png(str(path))
    previous = path.read_bytes()
    # The finished image is written beside the destination first; a
    # directory in that place makes the write fail.
    (tmp_path / "frame.png.partial").mkdir()
    with pytest.raises(RuntimeError, match="failed to create output PNG"):
        spike.render_png(str(path))
    assert path.read_bytes() == previous


@pytest.mark.parametrize("path, error", [(None, TypeError), (3, TypeError), ("/nonexistent-dir/x.png", RuntimeError)])
def test_bad_paths_raise(spike, path, error):
    with pytest.raises(error):
        spike.render_png(path)


def test_a_certified_render_records_the_main_pass_and_its_shader(spike, tmp_path):
    assert spike.render_png(str(tmp_path / "c.png"), certificate=True) is None
    report = render_certificate().report
    assert [(p["label"], p["draw_calls"]) for p in report["passes"]] == [("terrain_spike.main", 1)]
    assert "zk.Terrain.shader.minimal" in report["engine"]["wgsl_module_hashes"]


@pytest.mark.parametrize(
    "args, message",
    [
        ((0, 4), "width and height must be at least 1"),
        ((4, 0), "width and height must be at least 1"),
        ((1 << 20, 1 << 20), "render target too large for its readback"),
        ((8, 8, 26753), "grid too large: at most 26752"),
        # Refused against the adapter's limits, before a device is opened.
        ((70000, 1), "a 70000 x 1 frame exceeds the device's largest texture side of "),
    ],
)
def test_sizes_the_renderer_cannot_hold_are_refused(args, message):
    with pytest.raises(RuntimeError) as caught:
        q.TerrainSpike(*args)
    assert str(caught.value).startswith(message)
