"""The screen-space GI commands on the offscreen viewer: the clamps of the
settings and the lines they print, the queries with and without the effects
manager and its renderers, the status summary, and the SSAO composite
multiplier in the picture."""

import numpy as np
import pytest
from PIL import Image

import _quarvex

NO_MANAGER = "<unavailable: GI manager not initialized>"


def lines(viewer, capfd, *typed):
    capfd.readouterr()
    for line in typed:
        names, refused = viewer.type_line(line)
        assert names and refused is None, line
    return capfd.readouterr().out.splitlines()


@pytest.fixture
def bare(make_viewer):
    viewer = make_viewer(16, 16)
    viewer.drop_effects_manager()
    return viewer


@pytest.mark.parametrize(
    "typed, printed",
    [
        (":ssr-max-steps 0", "[SSR] max steps set to 1"),
        (":ssr-max-steps 1000", "[SSR] max steps set to 512"),
        (":ssr-max-steps 77", "[SSR] max steps set to 77"),
        (":ssr-thickness 2.5", "[SSR] thickness set to 1.000"),
        (":ssr-thickness -1", "[SSR] thickness set to 0.000"),
    ],
)
def test_ssr_setters_print_the_stored_value(make_viewer, capfd, typed, printed):
    assert lines(make_viewer(16, 16), capfd, typed) == [printed]


def test_ssr_toggle_without_a_manager_prints_the_settings(bare, capfd):
    assert lines(bare, capfd, ":gi ssr off") == ["[SSR] enable=false, max_steps=64, thickness=0.050"]
    assert lines(bare, capfd, ":gi ssr on") == ["[SSR] enable=true, max_steps=64, thickness=0.050"]
    assert bare.gi_settings()["ssr_enabled"] is True


def test_queries_without_a_manager(bare, capfd):
    assert lines(bare, capfd, ":ssao-radius", ":ssgi-steps", ":ssr-max-steps", ":gi-seed", ":gi status") == [
        "ssao-radius = " + NO_MANAGER,
        "ssgi-steps = " + NO_MANAGER,
        "ssr-max-steps = 64",
        "gi-seed = <unset>",
        "GI: " + NO_MANAGER,
    ]
    assert lines(bare, capfd, ":gi-seed 9") == []
    assert bare.gi_settings()["seed"] == 9
    assert lines(bare, capfd, ":gi-seed") == ["gi-seed = 9"]


def test_ssao_queries_before_ssao_was_enabled_print_the_defaults(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    assert lines(viewer, capfd, ":ssao-radius 3", ":ssao-samples", ":ssao-directions", ":ssao-radius",
                 ":ssgi-radius") == [
        "ssao-samples = 16",
        "ssao-directions = 4",
        "ssao-radius = 0.500000",
        "ssgi-radius = <unavailable>",
    ]


@pytest.mark.parametrize(
    "typed, samples, directions",
    [
        (":ssao-directions 1", 8, 2),
        (":ssao-directions 3", 12, 3),
        (":ssao-samples 0", 1, 1),
        (":ssao-samples 2", 2, 1),
        (":ssao-directions 1073741824", 4294967295, 1073741823),
    ],
)
def test_ssao_sample_count(make_viewer, capfd, typed, samples, directions):
    viewer = make_viewer(16, 16)
    lines(viewer, capfd, ":gi ssao on")
    assert lines(viewer, capfd, typed, ":ssao-samples", ":ssao-directions") == [
        f"ssao-samples = {samples}",
        f"ssao-directions = {directions}",
    ]


def test_ssao_settings_reach_the_renderer(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    assert lines(viewer, capfd, ":gi ssao on") == ["Enabled SSAO"]
    assert lines(viewer, capfd, ":ssao-radius -2", ":ssao-radius", ":ssao-technique gtao", ":ssao-technique",
                 ":ssao-mul -2", ":ssao-mul", ":ssao-mul 3", ":ssao-mul") == [
        "ssao-radius = 0.000000",
        "ssao-technique = gtao",
        "ssao-mul = 0.000000",
        "ssao-mul = 3.000000",
    ]
    assert lines(viewer, capfd, ":gi ssao off") == ["Disabled SSAO"]


def test_status_lists_ssr_only_while_its_parameters_enable_it(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    lines(viewer, capfd, ":gi ssao on", ":gi ssgi on", ":ssr-max-steps 40")
    # Listed by the manager, but not enabled in the viewer's SSR settings.
    viewer.enable_effect("ssr")
    assert viewer.gi_settings()["ssr_enabled"] is False
    status = lines(viewer, capfd, ":gi status")
    assert status == [
        "GI: ssao=on radius=0.500000 intensity=1.500000",
        "GI: ssgi=on steps=16 radius=1.000000",
        "GI: ssr=off max_steps=40 thickness=0.050000",
        "GI: weights ao=1.000000 ssgi=1.000000 ssr=1.000000",
    ]
    lines(viewer, capfd, ":gi ssr on", ":gi ssgi off")
    assert lines(viewer, capfd, ":gi status")[1:3] == [
        "GI: ssgi=off steps=16 radius=1.000000",
        "GI: ssr=on max_steps=40 thickness=0.050000",
    ]


def test_unknown_effect_names_change_nothing(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    before = viewer.gi_settings()
    assert viewer.apply({"cmd": "GiToggle"}) is None
    assert capfd.readouterr().out.count("Enabled") == 0
    assert viewer.gi_settings() == before


def project(point, eye, target, width, height, fov_deg=45.0):
    """Pixel position of a world point through a right-handed look-at with +y up."""
    eye, target, point = (np.array(v, dtype=float) for v in (eye, target, point))
    forward = (target - eye) / np.linalg.norm(target - eye)
    right = np.cross(forward, (0.0, 1.0, 0.0))
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    rel = point - eye
    depth = rel @ forward
    f = 1.0 / np.tan(np.radians(fov_deg) / 2.0)
    x = (f / (width / height)) * (rel @ right) / depth
    y = f * (rel @ up) / depth
    return (x + 1.0) / 2.0 * width, (1.0 - y) / 2.0 * height


def test_the_ssao_multiplier_darkens_the_crease_of_a_floor_and_a_wall(make_viewer, capfd, tmp_path):
    width, height = 160, 120
    viewer = make_viewer(width, height, formats=["Bgra8Unorm"])
    # A floor (y = 0, z from -1 to 1) meeting a wall (z = -1, y from 0 to 2)
    # along the crease y = 0, z = -1.
    floor = [(-2.0, 0.0, 1.0), (2.0, 0.0, 1.0), (2.0, 0.0, -1.0), (-2.0, 0.0, -1.0)]
    wall = [(-2.0, 0.0, -1.0), (2.0, 0.0, -1.0), (2.0, 2.0, -1.0), (-2.0, 2.0, -1.0)]
    normals = [(0, 1, 0)] * 4 + [(0, 0, 1)] * 4
    indices = [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]
    eye, target = (0.0, 1.2, 1.4), (0.0, 0.4, -1.0)
    assert viewer.upload_mesh(floor + wall, indices, normals=normals) is None
    assert viewer.set_look_at(eye, target) is None
    viewer.viz_mode = 0
    lines(viewer, capfd, ":gi ssao on", ":ssao-composite on")

    pictures = {}
    for mul in ("1", "0.25"):
        assert lines(viewer, capfd, ":ssao-mul " + mul, ":ssao-mul") == [f"ssao-mul = {float(mul):.6f}"]
        for _ in range(4):
            assert viewer.render() is None
        assert viewer.composite_source == "ssao"
        image = viewer.presented_rgba()
        Image.fromarray(image).save(tmp_path / f"crease_mul_{mul}.png")
        pictures[mul] = image[:, :, :3].astype(int).mean(axis=2)
    assert "uncaptured GPU error" not in capfd.readouterr().err

    # The crease projects onto row 80 from column 25 to 134; the test takes the
    # middle half of it (x from -0.5 to 0.5) and two rows on either side.
    (x0, row), (x1, _) = (project((x, 0.0, -1.0), eye, target, width, height) for x in (-0.5, 0.5))
    crease = (slice(int(row) - 2, int(row) + 3), slice(int(x0), int(x1)))
    assert (int(row), int(x0), int(x1)) == (80, 52, 107)
    # Open faces a radius and more away from the crease: the wall at y = 1
    # and the floor at z = -0.1.
    (_, wall_row), (_, floor_row) = (project(p, eye, target, width, height) for p in ((0.0, 1.0, -1.0), (0.0, 0.0, -0.1)))
    open_faces = [(slice(int(r) - 2, int(r) + 3), slice(int(x0), int(x1))) for r in (wall_row, floor_row)]
    assert [int(wall_row), int(floor_row)] == [24, 113]

    full, quarter = pictures["1"], pictures["0.25"]
    crease_gap = quarter[crease] - full[crease]
    # The full multiplier darkens every crease pixel, on average by more than a quarter of white.
    assert crease_gap.min() > 40 and crease_gap.mean() > 70
    assert full[crease].mean() < 150 and quarter[crease].mean() > 200
    # The darkest row of the full picture is the crease's own row.
    assert (full[:, int(x0):int(x1)].argmin(axis=0) == int(row)).all()
    # The multiplier scales the occlusion: 1 - 0.25 x (1 - ao) against 1 - ao.
    assert np.abs((255 - quarter[crease]) - 0.25 * (255 - full[crease])).max() <= 2
    for face in open_faces:
        gap = np.abs(quarter[face] - full[face])
        assert gap.max() < 0.25 * crease_gap.mean()
        assert full[face].min() > 245
