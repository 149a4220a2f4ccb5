"""The offscreen viewer with a mesh: what the G-buffer path puts on screen
(coverage predicted from the projection, the material and lit views), the
gate flags and their line, mesh uploads, the object overlay, the composite's
source, the debug log, the lighting state and environment loads."""

import json
import math
import os

import numpy as np
import pytest
from PIL import Image

import _quarvex

W, H = 160, 120
VIOLET = (13, 0, 38, 255)  # the fallback picture in a unorm format
QUAD = [(-0.5, -0.5, 0.0), (0.5, -0.5, 0.0), (0.5, 0.5, 0.0), (-0.5, 0.5, 0.0)]
FLAT = [(-0.5, 0.0, 0.5), (0.5, 0.0, 0.5), (0.5, 0.0, -0.5), (-0.5, 0.0, -0.5)]
QUAD_INDICES = [0, 1, 2, 0, 2, 3]


@pytest.fixture(scope="module")
def viewer():
    """One 160 x 120 Bgra8Unorm viewer for the module; tests set what they use.
    The sky is off: around the mesh the composite shows the G-buffer's
    cleared black (the sky behind a mesh is tested with the sky)."""
    v = _quarvex._viewer_offscreen_for_test(W, H, formats=["Bgra8Unorm"])
    v.set_sky(enabled=False)
    yield v
    v.close()


def predicted_coverage(corners, eye, fov_deg=45.0, width=W, height=H, shift=(0.0, 0.0, 0.0)):
    """Pixels whose centres fall inside the axis-aligned quad (facing a camera
    on the +z axis looking at the origin), projected with the viewer's
    right-handed perspective."""
    h = 1.0 / math.tan(math.radians(fov_deg) / 2.0)
    aspect = width / height
    xs = [(c[0] + shift[0]) for c in corners]
    ys = [(c[1] + shift[1]) for c in corners]
    depth = eye[2] - (corners[0][2] + shift[2])
    x0, x1 = [((h / aspect) * x / depth + 1.0) / 2.0 * width for x in (min(xs), max(xs))]
    y0, y1 = [(1.0 - h * y / depth) / 2.0 * height for y in (max(ys), min(ys))]
    mask = np.zeros((height, width), dtype=bool)
    for py in range(height):
        for px in range(width):
            mask[py, px] = x0 < px + 0.5 < x1 and y0 < py + 0.5 < y1
    return mask


def show_quad(v, mode=0):
    assert v.upload_mesh(QUAD, QUAD_INDICES, normals=[(0, 0, 1)] * 4) is None
    assert v.set_look_at((0.0, 0.0, 3.0), (0.0, 0.0, 0.0)) is None
    v.viz_mode = mode


def test_a_camera_facing_quad_covers_the_pixels_its_projection_predicts(viewer, tmp_path):
    show_quad(viewer)
    assert viewer.render() is None
    image = viewer.presented_rgba()
    Image.fromarray(image).save(tmp_path / "quad.png")
    expected = predicted_coverage(QUAD, (0.0, 0.0, 3.0))
    # 48 x 48 pixels from (56, 36) to (103, 83).
    assert expected.sum() == 48 * 48
    assert np.array_equal(np.nonzero(expected.any(axis=0))[0], np.arange(56, 104))
    drawn = (image[:, :, :3] == 255).all(axis=2)
    assert np.array_equal(drawn, expected)
    # White fallback albedo on the quad, black elsewhere, opaque, and no
    # fallback picture anywhere.
    assert (image[~expected] == (0, 0, 0, 255)).all()
    assert not (image.reshape(-1, 4) == VIOLET).all(axis=1).any()
    assert viewer.gate_flags == dict(gi=True, pipe=True, cam=True, vb=True, z=True, bgl=True)
    assert viewer.composite_source == "albedo"


@pytest.mark.parametrize("elevation, value", [(90.0, 107), (35.0, round(255 * (math.sin(math.radians(35)) / math.pi + 0.1))), (-30.0, 26)])
def test_the_lit_view_of_a_horizontal_quad_under_the_sun(viewer, tmp_path, elevation, value):
    assert viewer.upload_mesh(FLAT, QUAD_INDICES, normals=[(0, 1, 0)] * 4) is None
    assert viewer.set_look_at((0.0, 3.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0)) is None
    viewer.viz_mode = 4
    viewer.set_lighting(brdf=0, debug_mode=0)
    viewer.apply_manual_sun(0.0, elevation)
    viewer.render()
    image = viewer.presented_rgba()
    Image.fromarray(image).save(tmp_path / f"lit_{elevation}.png")
    # Seen from above the quad spans x and z as the facing quad spans x and y.
    expected = predicted_coverage(QUAD, (0.0, 0.0, 3.0))
    quad = image[expected]
    # Lambert 1/pi x cos(angle) + 0.1 of ambient; below the horizon only the ambient.
    assert np.abs(quad[:, :3].astype(int) - value).max() <= 1
    assert (image[~expected][:, :3] == 0).all()
    assert viewer.composite_source == "lit"
    assert not (image.reshape(-1, 4) == VIOLET).all(axis=1).any()


def test_the_roughness_debug_view_writes_every_pixel(viewer):
    show_quad(viewer, mode=4)
    viewer.set_lighting(debug_mode=1, roughness=0.3)
    viewer.render()
    image = viewer.presented_rgba().reshape(-1, 4).astype(int)
    viewer.set_lighting(debug_mode=0, roughness=0.5)
    assert (np.abs(image - (77, 0, 0, 255)).max(axis=1) <= 1).all()


def test_the_normal_and_depth_views(viewer):
    show_quad(viewer, mode=1)
    viewer.render()
    normal = viewer.presented_rgba()
    viewer.viz_mode = 2
    viewer.render()
    depth = viewer.presented_rgba()
    inside = predicted_coverage(QUAD, (0.0, 0.0, 3.0))
    # A camera-facing normal is (0.5, 0.5, 1.0) in the G-buffer.
    assert (np.abs(normal[inside][:, :3].astype(int) - (128, 128, 255)).max(axis=1) <= 1).all()
    # The view depth 3 saturates a unorm channel; outside it is 0.
    assert (depth[inside][:, 0] == 255).all() and (depth[~inside][:, 0] == 0).all()


def test_the_depth_view_shows_a_view_depth_below_one_as_its_value(viewer, tmp_path):
    # Where the depth does not saturate, the channel carries its value: a
    # small quad 0.8 in front of the eye reads 0.8 * 255.
    small = [(x * 0.25, y * 0.25, z) for x, y, z in QUAD]
    assert viewer.upload_mesh(small, QUAD_INDICES, normals=[(0, 0, 1)] * 4) is None
    assert viewer.set_look_at((0.0, 0.0, 0.8), (0.0, 0.0, 0.0)) is None
    viewer.viz_mode = 2
    viewer.render()
    depth = viewer.presented_rgba()
    Image.fromarray(depth).save(tmp_path / "depth_near.png")
    inside = predicted_coverage(small, (0.0, 0.0, 0.8))
    assert inside.sum() > 500 and (~inside).sum() > 5000
    assert (np.abs(depth[inside][:, 0].astype(int) - 204) <= 1).all()
    assert (depth[~inside][:, 0] == 0).all()


def test_without_a_mesh_the_composite_runs_and_the_fallback_covers_it(capfd):
    v = _quarvex._viewer_offscreen_for_test(8, 8, formats=["Bgra8Unorm"])
    try:
        for _ in range(3):
            v.render()
        err = capfd.readouterr().err
        assert err.count("[viewer-debug] render gate: ") == 1
        assert "[viewer-debug] render gate: gi=true pipe=true cam=true vb=false z=true bgl=true\n" in err
        assert v.gate_flags["vb"] is False
        assert v.geometry_pass_count == 0
        assert v.composite_source == "albedo"
        assert (v.presented_rgba().reshape(-1, 4) == VIOLET).all()
        # A mesh passes every gate; the line is not printed again.
        assert v.upload_mesh(QUAD, QUAD_INDICES) is None
        v.render()
        assert all(v.gate_flags.values())
        assert v.geometry_pass_count == 1
        assert "render gate" not in capfd.readouterr().err
    finally:
        v.close()


def test_upload_mesh_fills_defaults_publishes_statistics_and_resets_the_transform(viewer, capfd):
    viewer.set_object_transform(translation=(1.0, 2.0, 3.0), scale=(2.0, 2.0, 2.0))
    assert not viewer.object_transform_is_identity
    assert viewer.upload_mesh([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [0, 1, 2]) is None
    assert "[viewer] Uploaded mesh: 3 vertices, 3 indices\n" in capfd.readouterr().out
    assert viewer.mesh_counts == (3, 3, True)
    assert viewer.object_transform_is_identity
    stats = json.loads(_quarvex._viewer_ipc_stats_json_for_test())
    assert (stats["vb_ready"], stats["vertex_count"], stats["index_count"], stats["scene_has_mesh"]) == (True, 3, 3, True)


@pytest.mark.parametrize("positions, indices", [([], [0, 1, 2]), ([(0, 0, 0), (1, 0, 0), (0, 1, 0)], []), ([], [])])
def test_an_empty_mesh_is_refused_and_changes_nothing(viewer, capfd, positions, indices):
    assert viewer.upload_mesh(QUAD, QUAD_INDICES) is None
    viewer.set_object_transform(translation=(0.5, 0.0, 0.0))
    capfd.readouterr()
    assert viewer.upload_mesh(positions, indices) == "Mesh is empty (no vertices or indices)"
    assert viewer.mesh_counts == (4, 6, True)
    assert not viewer.object_transform_is_identity
    assert "Uploaded mesh" not in capfd.readouterr().out
    viewer.set_object_transform()


def test_the_object_overlay_draws_only_for_a_placed_object(viewer):
    show_quad(viewer)
    viewer.set_object_transform()
    assert viewer.object_transform_is_identity
    assert (viewer.object_overlay_rgba()[:, :, :3] == 0).all()
    # Moved by a quarter in x: the same quad a quarter further right, shaded
    # by the view-space head light: 0.35 + 0.65 x (n . l) with n = +z.
    viewer.set_object_transform(translation=(0.25, 0.0, 0.0))
    overlay = viewer.object_overlay_rgba()
    viewer.set_object_transform()
    expected = predicted_coverage(QUAD, (0.0, 0.0, 3.0), shift=(0.25, 0.0, 0.0))
    light = np.array([0.25, 0.75, 0.55])
    shade = round(255 * (0.35 + 0.65 * light[2] / np.linalg.norm(light)))
    drawn = overlay[:, :, 0] > 0
    assert np.array_equal(drawn, expected)
    assert (np.abs(overlay[expected][:, :3].astype(int) - shade).max() <= 1)


def test_a_pending_snapshot_in_material_view_shows_the_albedo_not_reflections(viewer, tmp_path):
    show_quad(viewer)
    viewer.enable_effect("ssr")
    viewer.render()
    assert viewer.composite_source == "ssr"
    path = tmp_path / "snap.png"
    viewer.request_snapshot(str(path))
    viewer.render()
    assert viewer.composite_source == "albedo"
    snapshot = np.asarray(Image.open(path).convert("RGBA"))
    expected = predicted_coverage(QUAD, (0.0, 0.0, 3.0))
    assert np.array_equal((snapshot[:, :, :3] == 255).all(axis=2), expected)


def test_debug_lines_go_only_to_the_file_asked_for(viewer, tmp_path, monkeypatch):
    show_quad(viewer)
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    monkeypatch.delenv("QUARVEX_VIEWER_DEBUG_LOG", raising=False)
    viewer.request_snapshot(str(tmp_path / "a.png"))
    viewer.render()
    assert list(work.iterdir()) == []
    log = tmp_path / "debug.log"
    monkeypatch.setenv("QUARVEX_VIEWER_DEBUG_LOG", str(log))
    viewer.request_snapshot(str(tmp_path / "b.png"))
    viewer.render()
    viewer.render()  # no snapshot pending: nothing appended
    lines = log.read_text().splitlines()
    assert len(lines) == 2
    assert lines[0].startswith("[D1-GATE] frame=")
    assert lines[0].endswith(" gi=true pipe=true cam=true vb=true z=true bgl=true idx_cnt=6 transform_identity=true")
    assert lines[1].startswith("[D1-GEOM] frame=")
    assert lines[1].endswith(" transform_identity=true index_count=6 trans=[0.000,0.000,0.000] scale=[1.000,1.000,1.000]")
    assert list(work.iterdir()) == []


@pytest.mark.parametrize("azimuth, elevation, intensity, direction, stored", [
    (0.0, 90.0, 2.0, (0.0, 1.0, 0.0), 2.0),
    (90.0, 0.0, 1.0, (1.0, 0.0, 0.0), 1.0),
    (180.0, 30.0, -1.0, (0.0, 0.5, -math.sqrt(3) / 2), 0.0),
    (0.0, 45.0, math.nan, (0.0, math.sqrt(0.5), math.sqrt(0.5)), 0.0),
])
def test_apply_manual_sun(viewer, azimuth, elevation, intensity, direction, stored):
    viewer.set_lighting(sun_from_observation=True)
    viewer.apply_manual_sun(azimuth, elevation, intensity)
    state = viewer.lighting()
    assert state["lit_sun_dir"] == pytest.approx(direction, abs=1e-6)
    assert state["sky_sun_dir"] == state["lit_sun_dir"]
    assert state["lit_sun_intensity"] == stored
    assert state["lit_light_scale"] == 1.0
    assert state["sun_from_observation"] is False


def observed(azimuth, elevation):
    az, el = math.radians(azimuth), math.radians(elevation)
    return (math.sin(az) * math.cos(el), math.sin(el), -math.cos(el) * math.cos(az))


def test_the_light_follows_the_observation_and_the_moon_at_night(viewer):
    viewer.apply_manual_sun(0.0, 45.0)
    viewer.set_lighting(sun_from_observation=True)
    day = _quarvex.sky_set_observation(2026, 6, 21, 12, 0, 0.0, 52.37, 4.90)
    viewer.sync_astro_observation()
    state = viewer.lighting()
    assert state["sun_revision"] == day["revision"]
    assert state["lit_sun_dir"] == pytest.approx(observed(*day["sun"][:2]), abs=1e-5)
    assert state["lit_light_scale"] == 1.0
    # At night the Moon (high, nearly full) lights the scene, a little
    # dimmer than a full Moon at the zenith.
    night = _quarvex.sky_set_observation(2026, 12, 24, 0, 0, 0.0, 52.37, 4.90)
    viewer.sync_astro_observation()
    state = viewer.lighting()
    assert state["sun_revision"] == night["revision"]
    assert state["sky_sun_dir"] == pytest.approx(observed(*night["sun"][:2]), abs=1e-5)
    assert state["lit_sun_dir"] == pytest.approx(observed(*night["moon"][:2]), abs=1e-5)
    assert 0.5 < state["lit_light_scale"] < 1.0
    viewer.apply_manual_sun(0.0, 45.0)


def write_hdr(path, width=4, height=2):
    """A flat Radiance picture (RGBE, no run-length coding) of mid grey."""
    header = f"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y {height} +X {width}\n".encode()
    path.write_bytes(header + bytes([128, 128, 128, 128]) * (width * height))


def test_load_ibl_keeps_the_previous_environment_on_failure(viewer, tmp_path):
    missing = tmp_path / "missing.hdr"
    text = viewer.load_ibl(str(missing))
    assert text.startswith(f"failed to load HDR '{missing}': ")
    assert viewer.lighting()["ibl_path"] is None
    good = tmp_path / "grey.hdr"
    write_hdr(good)
    for override, size in [(8, 16), (None, 128)]:
        viewer.set_lighting(ibl_base_resolution=override)
        assert viewer.load_ibl(str(good)) is None
        assert viewer.lighting()["ibl_path"] == str(good)
        assert viewer.lighting()["ibl_base_resolution"] == size
    assert viewer.load_ibl(str(missing)).startswith("failed to load HDR")
    assert viewer.lighting()["ibl_path"] == str(good)
    assert viewer.lighting()["ibl_base_resolution"] == 128


def test_a_loaded_environment_lights_the_lit_view_and_survives_a_resize(tmp_path):
    v = _quarvex._viewer_offscreen_for_test(W, H, formats=["Bgra8Unorm"])
    try:
        v.set_sky(enabled=False)
        assert v.upload_mesh(FLAT, QUAD_INDICES, normals=[(0, 1, 0)] * 4) is None
        assert v.set_look_at((0.0, 3.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0)) is None
        v.viz_mode = 4
        v.set_lighting(brdf=0, ibl_base_resolution=8)
        v.apply_manual_sun(0.0, 90.0)
        # The stand-in environment is black: the sun and the ambient alone.
        v.render()
        assert tuple(v.presented_rgba()[H // 2, W // 2]) == (107, 107, 107, 255)
        grey = tmp_path / "grey.hdr"
        write_hdr(grey)  # radiance 0.5 everywhere
        assert v.load_ibl(str(grey)) is None
        # 1/pi + 0.1 + 0.5 x the IBL intensity 0.6 = 0.718.
        for size in [(W, H), (W // 2, H // 2)]:
            v.resize(*size)
            v.render()
            image = v.presented_rgba()
            assert image.shape == (size[1], size[0], 4)
            inside = predicted_coverage(QUAD, (0.0, 0.0, 3.0), width=size[0], height=size[1])
            assert (np.abs(image[inside][:, :3].astype(int) - 183).max() <= 1)
            assert (image[~inside][:, :3] == 0).all()
    finally:
        v.close()


@pytest.mark.parametrize("gi_view, effects, source", [
    ("none", [], "albedo"),
    ("none", ["ssgi"], "ssgi"),
    ("none", ["ssgi", "ssr"], "ssr_filtered"),
    ("composite", [], "gi_output"),
    ("ao", [], "albedo"),
    ("ao", ["ssao"], "ssao_resolved"),
    ("ssgi", [], "albedo"),
    ("ssr", [], "lit"),
    ("ssr", ["ssr"], "ssr_final"),
])
def test_the_gi_view_shows_the_chosen_result_or_its_stand_in(gi_view, effects, source, capfd):
    v = _quarvex._viewer_offscreen_for_test(16, 12, formats=["Bgra8Unorm"])
    try:
        assert v.upload_mesh(QUAD, QUAD_INDICES) is None
        for name in effects:
            v.enable_effect(name)
        v.viz_mode = 3
        v.gi_viz_mode = gi_view
        assert v.render() is None
        assert v.composite_source == source
        assert all(v.gate_flags.values())
        # Every source fits the composite's layout.
        assert "uncaptured GPU error" not in capfd.readouterr().err
    finally:
        v.close()


def test_the_lit_view_shows_the_temporal_resolve_once_it_runs(capfd):
    v = _quarvex._viewer_offscreen_for_test(W, H, formats=["Bgra8Unorm"])
    try:
        assert v.upload_mesh(FLAT, QUAD_INDICES, normals=[(0, 1, 0)] * 4) is None
        assert v.set_look_at((0.0, 3.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0)) is None
        v.viz_mode = 4
        v.set_lighting(brdf=0)
        v.apply_manual_sun(0.0, 90.0)
        v.enable_taa()
        for _ in range(3):
            v.render()
        assert v.composite_source == "taa"
        image = v.presented_rgba()
        # A still camera without jitter resolves to the lit colour itself.
        inside = predicted_coverage(QUAD, (0.0, 0.0, 3.0))
        assert np.abs(image[inside][:, :3].astype(int) - 107).max() <= 1
        assert "uncaptured GPU error" not in capfd.readouterr().err
    finally:
        v.close()


def test_an_empty_start_up_terrain_scene_leaves_the_composite_in_frame_and_snapshot(tmp_path):
    # The terrain viewer's start-up scene holds no terrain: it draws nothing
    # and puts no sky over the composite.
    v = _quarvex._viewer_offscreen_for_test(W, H, formats=["Bgra8Unorm"])
    try:
        v.set_sky(enabled=False)
        v.start_terrain_scene()
        show_quad(v)
        path = tmp_path / "quad.png"
        v.request_snapshot(str(path))
        assert v.render() is None
        expected = predicted_coverage(QUAD, (0.0, 0.0, 3.0))
        for image in (v.presented_rgba(), np.asarray(Image.open(path).convert("RGBA"))):
            assert np.array_equal((image[:, :, :3] == 255).all(axis=2), expected)
            assert (image[~expected] == (0, 0, 0, 255)).all()
    finally:
        v.close()
