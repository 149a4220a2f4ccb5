"""Scene rectangular area lights: the list edited by position, its checks,
the global parameters, and a rectangle lighting the terrain facing it."""
import numpy as np
import pytest

import _quarvex as q
from scene_views import flat_scene, project, save

NOT_ENABLED = "LTC rect area lights not enabled. Call enable_ltc_rect_area_lights() first."


@pytest.fixture
def scene():
    s = q.Scene(16, 16, 2)
    s.enable_ltc_rect_area_lights()
    return s


@pytest.mark.parametrize("add, message", [
    (lambda s: s.add_rect_area_light(0, 1, 0, 1, 1, 1, 1, 1, 0.0), "Light intensity must be positive"),
    (lambda s: s.add_custom_rect_area_light((0, 1, 0), (1, 0, 0), (2, 0, 0), 1, 1, 1, 1, 1, 1.0),
     "Right and up vectors cannot be parallel"),
    (lambda s: s.update_rect_area_light(5, 0, 1, 0, 1, 1, 1, 1, 1, 1.0), "Light index out of bounds"),
    (lambda s: s.remove_rect_area_light(5), "Light index out of bounds"),
])
def test_refused_lights_raise_and_change_nothing(scene, add, message):
    with pytest.raises(RuntimeError) as caught:
        add(scene)
    assert str(caught.value) == message
    assert scene.get_rect_area_light_count() == 0


def test_a_negative_width_is_raised_to_the_floor_and_accepted(scene):
    assert scene.add_rect_area_light(0, 1, 0, -5, float("nan"), 1, 1, 1, 1.0) == 0
    assert scene.add_custom_rect_area_light((0, 1, 0), (2, 0, 0), (0, 0, 3), -1, 1, 1, 1, 1, 1.0, None) == 1
    assert scene.add_custom_rect_area_light((0, 1, 0), (1, 0, 0), (0, 1, 0), 1, 1, 1, 1, 1, 1.0, True) == 2
    assert scene.get_rect_area_light_count() == 3


def test_identifiers_are_positions(scene):
    assert [scene.add_rect_area_light(i, 1, 0, 1, 1, 1, 1, 1, 1.0) for i in range(3)] == [0, 1, 2]
    scene.remove_rect_area_light(0)
    assert scene.get_rect_area_light_count() == 2
    assert scene.update_rect_area_light(1, 0, 1, 0, 1, 1, 1, 1, 1, 2.0) is None
    with pytest.raises(RuntimeError, match="^Light index out of bounds$"):
        scene.update_rect_area_light(2, 0, 1, 0, 1, 1, 1, 1, 1, 2.0)
    assert scene.get_ltc_uniforms() == (2, 1.0, True)


@pytest.mark.parametrize("max_lights, fits", [(0, 0), (3, 3), (None, 16)])
def test_a_full_list_names_its_capacity(max_lights, fits):
    s = q.Scene(16, 16, 2)
    s.enable_ltc_rect_area_lights(max_lights)
    for _ in range(fits):
        s.add_rect_area_light(0, 1, 0, 1, 1, 1, 1, 1, 1.0)
    with pytest.raises(RuntimeError) as caught:
        s.add_rect_area_light(0, 1, 0, 1, 1, 1, 1, 1, 1.0)
    assert str(caught.value) == f"Maximum number of lights ({fits}) exceeded"


@pytest.mark.parametrize("intensity, approximation, want", [
    (-2.0, True, (0, 0.0, True)), (float("nan"), False, (0, 0.0, False)), (2.5, True, (0, 2.5, True))])
def test_global_parameters(scene, intensity, approximation, want):
    assert scene.get_ltc_uniforms() == (0, 1.0, True)
    scene.set_ltc_global_intensity(intensity)
    scene.set_ltc_approximation_enabled(approximation)
    assert scene.get_ltc_uniforms() == want


@pytest.mark.parametrize("call", [
    lambda s: s.add_rect_area_light(0, 1, 0, 1, 1, 1, 1, 1, 1.0),
    lambda s: s.get_rect_area_light_count(),
    lambda s: s.get_ltc_uniforms(),
    lambda s: s.remove_rect_area_light(0),
    lambda s: s.set_ltc_global_intensity(1.0),
])
def test_every_method_needs_the_family_first(call):
    s = q.Scene(16, 16, 2)
    assert s.disable_ltc_rect_area_lights() is None
    with pytest.raises(RuntimeError) as caught:
        call(s)
    assert str(caught.value) == NOT_ENABLED


def test_the_stats_list_the_family_while_it_is_on():
    s = q.Scene(16, 16, 2)
    s.enable_ltc_rect_area_lights()
    assert s.is_ltc_rect_area_lights_enabled() is True
    assert s.get_stats()["passes_enabled"] == ["terrain", "ltc_area_lights"]
    s.disable_ltc_rect_area_lights()
    assert s.is_ltc_rect_area_lights_enabled() is False
    assert s.get_stats()["passes_enabled"] == ["terrain"]


def test_a_rectangle_lights_the_terrain_facing_it():
    # A 0.6 x 0.6 rectangle 0.3 above the terrain at x = -0.75. Facing down,
    # it lights the ground below it: most at the point under its centre,
    # less with every step away along the row, not at all on the far side
    # of the terrain. Turned to face up, the terrain lies behind it and
    # nothing changes; made two-sided, it lights the ground as before, and
    # with the global intensity at 0 not at all.
    s = flat_scene()
    off = s.render_rgba().astype(int)
    s.enable_ltc_rect_area_lights()
    s.add_rect_area_light(-0.75, 0.3, 0.0, 0.6, 0.6, 1, 1, 1, 3.0)
    down = s.render_rgba().astype(int)
    s.enable_ltc_rect_area_lights()
    s.add_custom_rect_area_light((-0.75, 0.3, 0.0), (1, 0, 0), (0, 0, -1), 0.6, 0.6, 1, 1, 1, 3.0)
    up = s.render_rgba().astype(int)
    s.enable_ltc_rect_area_lights()
    s.add_custom_rect_area_light((-0.75, 0.3, 0.0), (1, 0, 0), (0, 0, -1), 0.6, 0.6, 1, 1, 1, 3.0, True)
    both = s.render_rgba().astype(int)
    s.set_ltc_global_intensity(0.0)
    dark = s.render_rgba().astype(int)
    save("area_light_down", down)
    save("area_light_up", up)

    gain = (down - off)[..., :3].sum(axis=2)
    under = project(s, (-0.75, 0.0, 0.0))
    row = int(under[1])
    brightest = np.unravel_index(gain.argmax(), gain.shape)
    assert abs(brightest[1] + 0.5 - under[0]) <= 1.5 and abs(brightest[0] + 0.5 - under[1]) <= 1.5
    assert gain[row, int(under[0])] > 250
    right = [gain[row, c] for c in range(int(under[0]), int(project(s, (0.3, 0, 0))[0]))]
    assert all(a >= b for a, b in zip(right, right[1:])) and right[-1] < right[0] / 10
    far_column = int(project(s, (1.2, 0, 0))[0])
    assert gain[row, far_column] == 0
    assert np.array_equal(up, off)
    assert np.abs(both - down).max() <= 1
    assert np.array_equal(dark, off)
