"""The ambient-occlusion captures on the offscreen viewer (160 x 90), in a
temporary working folder: ":p5 cornell" (the box scene without and with
occlusion side by side), ":p5 grid" (raw, blurred and resolved occlusion of
both techniques) and ":p5 sweep" (nine radius and intensity settings), their
images, printed lines and report members, and what each leaves behind."""
import logging
import re
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import _quarvex
from box_scene_files import (HEIGHT, WIDTH, in_temporary_folder, read_record, user_scene,  # noqa: F401
                             viewer_state, write_assets)

REPORT = Path("reports/p5")


def run_captures(viewer, capfd, *words):
    """Queues the captures and runs one frame; the printed output."""
    for word in words:
        assert viewer.type_line(":p5 " + word)[1] is None
    capfd.readouterr()
    assert viewer.render() is None
    assert viewer.scene_state()["captures"] == []
    return capfd.readouterr()


def read_png(name):
    return np.asarray(Image.open(REPORT / name)).astype(int)


def query(viewer, capfd, word):
    """The value a query word prints ("ssao-radius = 0.800000" -> "0.800000")."""
    capfd.readouterr()
    assert viewer.type_line(":" + word)[1] is None
    line = capfd.readouterr().out.strip().splitlines()[-1]
    name, value = line.split(" = ")
    assert name == word
    return value


def luminances(rgb):
    """The capture's single-precision luminance of every pixel, row-major."""
    c = rgb.reshape(-1, 3).astype(np.float32)
    return (np.float32(0.2126) * c[:, 0] + np.float32(0.7152) * c[:, 1] + np.float32(0.0722) * c[:, 2]) / np.float32(255)


def highlight_delta(without, with_):
    """The split's check recomputed: the brightest 1 % of the pixels without
    occlusion (stable order), their mean luminance with and without."""
    la, lb = luminances(without), luminances(with_)
    k = int(np.ceil(np.float32(la.size) * np.float32(0.01)))
    order = np.argsort(-la, kind="stable")[:k]
    mean_a = np.cumsum(la[order], dtype=np.float32)[-1] / np.float32(k)
    mean_b = np.cumsum(lb[order], dtype=np.float32)[-1] / np.float32(k)
    return float(abs(mean_b - mean_a))


def window(image, x, y):
    """The mean of the 3 x 3 pixels around (x, y)."""
    return image[y - 1:y + 2, x - 1:x + 2, :3].mean()


# The box scene's camera at (-1.4, 1.1, -2.4) looks at (0, 1, 0) with a
# vertical field of 45 degrees: the back wall's corners project to
# (70.7, 69.7) and (70.5, 17.3) on its x = 1 side and to (126.8, 78.7) and
# (127.9, 9.6) on the other, and the sphere resting on the floor at
# (0, 0.35, 0) to (80, 70).
BOX_CREASES = [(72, 19), (72, 45), (99, 72)]
BACK_WALL_MIDDLE = (95, 44)
SPHERE_CONTACT = (80, 70)


def test_the_split_shows_the_box_without_and_with_occlusion_and_restores_the_scene(make_viewer, capfd):
    write_assets()
    viewer = user_scene(make_viewer)
    assert viewer.enabled_effects == []
    before = viewer_state(viewer)
    captured = run_captures(viewer, capfd, "cornell")
    assert "failed" not in captured.err
    lines = captured.out.splitlines()
    wrote = lines.index("[P5] Wrote reports/p5/p5_ssao_cornell.png")
    assert lines[wrote + 1] == "[P5] Wrote reports/p5/p5_meta.json"
    assert "downscaled" not in captured.out

    split = read_png("p5_ssao_cornell.png")
    Image.fromarray(split.astype(np.uint8)).save("split.png")
    assert split.shape == (HEIGHT, 2 * WIDTH, 4)
    without, with_ = split[:, :WIDTH], split[:, WIDTH:]
    # Without occlusion the box is its grey albedo all over.
    for x, y in BOX_CREASES + [BACK_WALL_MIDDLE, SPHERE_CONTACT]:
        assert window(without, x, y) == 200.0, (x, y)
    # With it the creases of the box and the sphere's contact are darker,
    # the open middle of the back wall hardly.
    for x, y in BOX_CREASES:
        assert window(with_, x, y) < 180.0, (x, y)
    assert window(with_, *SPHERE_CONTACT) < 120.0
    assert window(with_, *BACK_WALL_MIDDLE) > 195.0

    record = read_record()
    text = record["specular_preservation"]
    match = re.fullmatch(r"(PASS|FAIL) \(delta=(\d+\.\d{4})\)", text)
    assert match, text
    delta = highlight_delta(without[..., :3], with_[..., :3])
    assert float(match.group(2)) == pytest.approx(delta, abs=5e-5)
    assert match.group(1) == ("PASS" if delta <= 0.01 else "FAIL")
    assert record["status"] == record["ssr_status"] == record["ssr"]["status"]
    assert "hashes" in record

    # Occlusion stays on; the user's scene, display and camera are back.
    assert viewer.enabled_effects == ["SSAO"]
    assert viewer_state(viewer) == before
    assert viewer.render() is None


def test_the_users_albedo_comes_back_after_the_box_scene(make_viewer, capfd):
    # The box is drawn with a grey picture of its own; the user's scene is
    # drawn with its own picture again afterwards.
    write_assets()
    viewer = user_scene(make_viewer)
    before = viewer.capture_material_rgba().astype(int)
    captured = run_captures(viewer, capfd, "cornell")
    assert "failed" not in captured.err
    assert viewer.type_line(":gi ssao off")[1] is None
    assert viewer.render() is None
    after = viewer.capture_material_rgba().astype(int)
    Image.fromarray(np.concatenate([before, after], axis=1).astype(np.uint8)).save("material_before_after.png")
    # Lit alike but for a rounding step here and there between frames.
    assert np.abs(after - before).max() <= 1
    # The user's picture is near white, far from the box's grey.
    assert before[..., :3].min() > 240


def test_without_an_occlusion_renderer_both_halves_are_the_material_view(make_viewer, capfd):
    write_assets()
    viewer = user_scene(make_viewer)
    assert viewer.fail_next_ssao_renderer_creation()
    captured = run_captures(viewer, capfd, "cornell")
    assert "failed" not in captured.err
    split = read_png("p5_ssao_cornell.png")
    assert np.array_equal(split[:, :WIDTH], split[:, WIDTH:])
    assert window(split, *SPHERE_CONTACT) == 200.0
    assert read_record()["specular_preservation"] == "PASS (delta=0.0000)"
    # Listed, but without a renderer.
    assert viewer.enabled_effects == ["SSAO"]
    assert viewer.effect_renderers[0] is False


def test_a_split_that_fails_after_the_set_up_still_restores_the_users_scene(make_viewer, capfd):
    write_assets()
    viewer = user_scene(make_viewer)
    before = viewer_state(viewer)
    # The report folder cannot be made: a file stands in its place.
    Path("reports").mkdir()
    Path("reports/p5").write_text("not a folder")
    captured = run_captures(viewer, capfd, "cornell")
    failures = [line for line in captured.err.splitlines() if "failed" in line]
    assert len(failures) == 1 and failures[0].startswith("[P5.1] Cornell split failed: "), failures
    assert viewer_state(viewer) == before
    assert Path("reports/p5").read_text() == "not a folder"
    assert viewer.render() is None


# A floor meeting a wall that between them fill the whole view, lit nowhere
# and seen without fog: the crease runs across the picture at row 62.
BIG_FLOOR = [(-30.0, 0.0, 30.0), (30.0, 0.0, 30.0), (30.0, 0.0, -1.0), (-30.0, 0.0, -1.0)]
BIG_WALL = [(-30.0, 0.0, -1.0), (30.0, 0.0, -1.0), (30.0, 30.0, -1.0), (-30.0, 30.0, -1.0)]
CREASE_ROW = 62


def crease_scene(make_viewer, *lines):
    viewer = make_viewer(WIDTH, HEIGHT)
    assert viewer.upload_mesh(BIG_FLOOR + BIG_WALL, [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7],
                              normals=[(0, 1, 0)] * 4 + [(0, 0, 1)] * 4) is None
    assert viewer.set_look_at((0.0, 1.0, 2.0), (0.0, 0.5, -1.0)) is None
    for line in lines:
        assert viewer.type_line(line)[1] is None, line
    assert viewer.render() is None
    return viewer


def noise(width, height, technique):
    """The grid's offsets: v = ((x * 73856093) ^ (y * 19349663) ^ t) *
    1664525 + 1013904223 (32 bits), its top byte signed, (s rem 25) - 12."""
    y, x = np.mgrid[0:height, 0:width].astype(np.uint32)
    with np.errstate(over="ignore"):
        v = ((x * np.uint32(73856093)) ^ (y * np.uint32(19349663)) ^ np.uint32(technique)) * np.uint32(1664525) \
            + np.uint32(1013904223)
    s = (v >> np.uint32(24)).astype(np.uint8).view(np.int8).astype(int)
    return np.fmod(s, 25) - 12


def test_the_grid_shows_both_techniques_stages_and_reports_the_chain(make_viewer, capfd):
    viewer = crease_scene(make_viewer, ":gi ssao on", ":ssao-radius 0.7", ":gi ssao off")
    assert viewer.enabled_effects == []
    captured = run_captures(viewer, capfd, "grid")
    assert "failed" not in captured.err
    assert "[P5] Wrote reports/p5/p5_ssao_buffers_grid.png" in captured.out.splitlines()
    spreads = [line for line in captured.err.splitlines() if line.startswith("[P5.1 AoGrid]")]
    assert len(spreads) == 2

    grid = read_png("p5_ssao_buffers_grid.png")
    Image.fromarray(grid.astype(np.uint8)).save("grid.png")
    assert grid.shape == (2 * HEIGHT, 3 * WIDTH, 4)
    tiles = [[grid[r * HEIGHT:(r + 1) * HEIGHT, c * WIDTH:(c + 1) * WIDTH] for c in range(3)] for r in range(2)]
    for row, technique in enumerate((0, 1)):
        raw, blurred, resolved = tiles[row]
        # The occlusion renders into red alone: green and blue hold the
        # positive offsets of the technique's noise, pixel by pixel.
        expected = np.maximum(noise(WIDTH, HEIGHT, technique), 0)
        assert np.array_equal(raw[..., 1], expected), row
        assert np.array_equal(raw[..., 2], expected), row
        # Occluded along the crease, open high up the wall.
        assert raw[CREASE_ROW - 2:CREASE_ROW + 1, 40:120, 0].mean() < raw[5:15, 40:120, 0].mean() - 20, row
        # Blurred and resolved tiles are flat grey.
        for tile in (blurred, resolved):
            assert np.all(tile[..., :3] == tile[0, 0, 0]), row
        printed = re.fullmatch(r"\[P5\.1 AoGrid\] row (\d) std_raw=(\d\.\d{6}) std_blur=0\.000000 std_res=0\.000000",
                               spreads[row])
        assert printed and int(printed.group(1)) == row, spreads[row]
        assert float(printed.group(2)) == pytest.approx(np.std(luminances(raw[..., :3]).astype(np.float64)), abs=2e-6)

    record = read_record()
    assert record["technique"] == "GTAO"
    assert record["params"] == {
        "radius": float(np.float32(0.7)), "intensity": 1.5, "bias": float(np.float32(0.025)),
        "temporal_alpha": float(np.float32(0.2)), "temporal_enabled": True, "blur": True,
        "samples": 16, "directions": 4}
    timings = record["timings_ms"]
    total = np.float32(np.float32(timings["ao_ms"]) + np.float32(timings["blur_ms"])) + np.float32(timings["temporal_ms"])
    assert timings["total_ms"] == float(total)
    # The resolved GTAO tile is flat: both boxes read its grey.
    grey = tiles[1][2][0, 0, 0] / 255.0
    assert record["center_ao_mean"] == pytest.approx(grey, abs=1e-6)
    assert record["corner_ao_mean"] == pytest.approx(grey, abs=1e-6)
    assert record["blur_gradient_reduction"] == 1.0

    # Occlusion stays on with GTAO selected.
    assert viewer.enabled_effects == ["SSAO"]
    assert query(viewer, capfd, "ssao-technique") == "gtao"


@pytest.mark.parametrize("leader", ["cornell", "ssgi-cornell", "ssgi-temporal"])
def test_a_grid_queued_behind_a_box_scene_capture_shows_the_users_scene(make_viewer, capfd, leader):
    # The box scene comes and goes inside the frame; the grid after it
    # occludes the user's floor and wall, not the box left in the G-buffer.
    write_assets()
    viewer = crease_scene(make_viewer)
    captured = run_captures(viewer, capfd, leader, "grid")
    assert "failed" not in captured.err
    grid = read_png("p5_ssao_buffers_grid.png")
    Image.fromarray(grid.astype(np.uint8)).save("grid_after_%s.png" % leader)
    for row in range(2):
        raw = grid[row * HEIGHT:(row + 1) * HEIGHT, :WIDTH, 0]
        # Occluded along the crease across the picture, open high up the
        # wall (the box has its ceiling crease there) ...
        assert raw[CREASE_ROW - 2:CREASE_ROW + 1, 40:120].mean() < raw[5:15, 40:120].mean() - 20, row
        # ... and no upright crease: the wall is the same across its middle,
        # where the box has its back corner at x = 71.
        assert abs(raw[20:50, 66:76].mean() - raw[20:50, 90:100].mean()) < 6, row


CAPTURED_IMAGE = {"grid": "p5_ssao_buffers_grid.png", "sweep": "p5_ssao_params_grid.png"}


@pytest.mark.parametrize("word", ["grid", "sweep"])
@pytest.mark.parametrize("same_frame", [True, False])
def test_after_the_box_scene_a_viewer_without_a_mesh_captures_its_empty_scene(make_viewer, capfd, word, same_frame):
    # The box scene leaves nothing behind in a viewer that has no mesh of
    # its own: the capture equals that of a viewer that never showed it.
    write_assets()
    untouched = make_viewer(WIDTH, HEIGHT)
    assert untouched.render() is None
    assert "failed" not in run_captures(untouched, capfd, word).err
    empty = read_png(CAPTURED_IMAGE[word])
    (REPORT / CAPTURED_IMAGE[word]).unlink()

    viewer = make_viewer(WIDTH, HEIGHT)
    assert viewer.render() is None
    if same_frame:
        captured = run_captures(viewer, capfd, "cornell", word)
    else:
        assert "failed" not in run_captures(viewer, capfd, "cornell").err
        captured = run_captures(viewer, capfd, word)
    assert "failed" not in captured.err
    image = read_png(CAPTURED_IMAGE[word])
    Image.fromarray(np.concatenate([empty, image], axis=1).astype(np.uint8)).save(f"{word}_empty_and_after_box.png")
    np.testing.assert_array_equal(image, empty)
    if word == "sweep":
        # Nothing drawn: the cleared material everywhere (the box's grey
        # would read 200).
        assert (image[..., :3] == 0).all()


# A cube of side 2 around the origin seen from 5 along +z (45 degrees
# vertically): its front face spans 1 / (4 tan 22.5) of the half height,
# rows 18 to 72 and columns 53 to 107 of a 160 x 90 picture.
CUBE = [(x, y, z) for z in (1, -1) for x, y in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
CUBE_INDICES = [0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1, 3, 2, 6, 3, 6, 7, 0, 3, 7, 0, 7, 4,
                1, 5, 6, 1, 6, 2]


def test_a_sweep_behind_the_box_scene_shows_the_users_cube_where_it_projects(make_viewer, capfd):
    write_assets()
    viewer = make_viewer(WIDTH, HEIGHT)
    assert viewer.upload_mesh(CUBE, CUBE_INDICES) is None
    assert viewer.set_look_at((0.0, 0.0, 5.0), (0.0, 0.0, 0.0)) is None
    assert viewer.render() is None
    captured = run_captures(viewer, capfd, "cornell", "sweep")
    assert "failed" not in captured.err
    Image.fromarray(read_png("p5_ssao_params_grid.png").astype(np.uint8)).save("sweep_cube.png")
    for row in sweep_cells():
        for cell in row:
            # The cube's white face in the middle (darkened by the
            # occlusion), nothing around it, where the box has its walls.
            assert (cell[22:68, 57:103, :3] > 100).all()
            for y0, y1, x0, x1 in ((0, 14, 0, WIDTH), (76, HEIGHT, 0, WIDTH), (0, HEIGHT, 0, 49),
                                   (0, HEIGHT, 111, WIDTH)):
                assert (cell[y0:y1, x0:x1, :3] == 0).all()


def crease_darkness(cell):
    """How much darker the band just above the crease is than the wall high
    up: the occlusion there."""
    return cell[5:15, 40:120, :3].mean() - cell[CREASE_ROW - 4:CREASE_ROW, 40:120, :3].mean()


def sweep_cells():
    grid = read_png("p5_ssao_params_grid.png")
    assert grid.shape == (3 * HEIGHT, 3 * WIDTH, 4)
    return [[grid[r * HEIGHT:(r + 1) * HEIGHT, c * WIDTH:(c + 1) * WIDTH] for c in range(3)] for r in range(3)]


def test_the_sweep_lays_out_radius_rows_and_intensity_columns(make_viewer, capfd):
    viewer = crease_scene(make_viewer, ":gi ssao on")
    assert viewer.enabled_effects == ["SSAO"]
    captured = run_captures(viewer, capfd, "sweep")
    assert "failed" not in captured.err
    lines = captured.out.splitlines()
    wrote = lines.index("[P5] Wrote reports/p5/p5_ssao_params_grid.png")
    assert lines[wrote + 1] == "[P5] Wrote reports/p5/p5_meta.json"
    Image.fromarray(read_png("p5_ssao_params_grid.png").astype(np.uint8)).save("sweep.png")
    cells = sweep_cells()
    darkness = [[crease_darkness(cells[r][c]) for c in range(3)] for r in range(3)]
    for r in range(3):
        # Stronger occlusion along every row (radius 0.3, 0.5, 0.8) ...
        assert darkness[r][0] < darkness[r][1] < darkness[r][2], darkness
    # ... and a wider reach down every column (intensity 0.5, 1.0, 1.5).
    for c in range(3):
        assert darkness[0][c] < darkness[2][c], darkness
    assert query(viewer, capfd, "ssao-radius") == "0.800000"
    assert query(viewer, capfd, "ssao-intensity") == "1.500000"
    assert viewer.enabled_effects == ["SSAO"]


def test_without_occlusion_enabled_the_sweep_shows_the_material_view_nine_times(make_viewer, capfd):
    viewer = crease_scene(make_viewer, ":gi ssao on", ":gi ssao off")
    assert viewer.enabled_effects == [] and viewer.effect_renderers[0] is True
    captured = run_captures(viewer, capfd, "sweep")
    assert "failed" not in captured.err
    material = viewer.capture_material_rgba()
    for row in sweep_cells():
        for cell in row:
            assert np.array_equal(cell, material)
    # The settings are still written into the renderer.
    assert query(viewer, capfd, "ssao-radius") == "0.800000"
    assert query(viewer, capfd, "ssao-intensity") == "1.500000"
    assert viewer.enabled_effects == []


def test_a_refused_depth_pyramid_rebuild_is_logged_and_the_sweep_goes_on(make_viewer, capfd, caplog):
    viewer = crease_scene(make_viewer, ":gi ssao on")
    _quarvex.clear_native_degradations()
    assert viewer.refuse_depth_pyramid_builds()
    try:
        with caplog.at_level(logging.ERROR, logger="quarvex.ssr.hzb"):
            captured = run_captures(viewer, capfd, "sweep")
    finally:
        viewer.refuse_depth_pyramid_builds(False)
    assert "failed: " not in captured.err
    assert (REPORT / "p5_ssao_params_grid.png").exists()
    messages = [r.getMessage() for r in caplog.records if r.name == "quarvex.ssr.hzb"]
    # The frame's own rebuild and one a cell.
    assert len(messages) >= 9
    assert set(messages) == {"HZB pyramid rebuild failed: depth pyramid build refused (injected)"}
    recorded = [(d["kind"], d["name"]) for d in _quarvex.native_degradations()]
    assert ("allocation_fallback", "ssr.hzb") in recorded


def test_three_captures_queued_together_run_in_order_and_a_failure_stops_only_its_own(make_viewer, capfd):
    # No box scene assets: the split fails at its set-up.
    viewer = crease_scene(make_viewer)
    captured = run_captures(viewer, capfd, "cornell", "grid", "sweep")
    failures = [line for line in captured.err.splitlines() if "failed" in line]
    assert failures == ["[P5.1] Cornell split failed: load assets/cornell_box.obj"]
    wrote = [line for line in captured.out.splitlines() if line.startswith("[P5] Wrote")]
    assert wrote == ["[P5] Wrote reports/p5/p5_ssao_buffers_grid.png", "[P5] Wrote reports/p5/p5_meta.json",
                     "[P5] Wrote reports/p5/p5_ssao_params_grid.png", "[P5] Wrote reports/p5/p5_meta.json"]
    assert not (REPORT / "p5_ssao_cornell.png").exists()


@pytest.mark.parametrize("word, line", [
    ("cornell", "[P5.1] Cornell split failed: GI manager not available"),
    ("grid", "[P5.1] AO grid failed: GI manager not available"),
    ("sweep", "[P5.1] AO sweep failed: GI manager not available"),
])
def test_without_the_effects_each_capture_fails_and_writes_no_image(make_viewer, capfd, word, line):
    write_assets()
    viewer = make_viewer(32, 18)
    before = viewer_state(viewer)
    viewer.drop_effects_manager()
    captured = run_captures(viewer, capfd, word)
    assert line in captured.err.splitlines()
    assert list(REPORT.glob("*")) == []
    assert viewer_state(viewer) == before
