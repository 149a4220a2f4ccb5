"""Scene point and spot lights: the light list and its identifiers, the
checks and names, and a light brightening the terrain within its reach."""
import math

import numpy as np
import pytest

import _quarvex as q
from scene_views import flat_scene, ground_point, project, save

NOT_ENABLED = "Point/spot lights not enabled. Call enable_point_spot_lights() first."


@pytest.fixture
def scene():
    s = q.Scene(16, 16, 2)
    s.enable_point_spot_lights()
    return s


@pytest.mark.parametrize("max_lights, fits", [(1000, 64), (0, 0), (None, 32), (5, 5)])
def test_capacity_is_the_request_at_most_64(max_lights, fits):
    s = q.Scene(16, 16, 2)
    s.enable_point_spot_lights(max_lights)
    assert [s.add_point_light(0, 0, 0, 1, 1, 1, 1, 1) for _ in range(fits)] == list(range(fits))
    with pytest.raises(RuntimeError) as caught:
        s.add_light_preset("candle", 0, 0, 0)
    assert str(caught.value) == "Maximum number of lights exceeded"
    assert s.get_light_count() == fits


def test_identifiers_count_up_and_are_never_reused(scene):
    assert scene.add_point_light(0, 0, 0, 1, 1, 1, 1, 5) == 0
    assert scene.add_spot_light(1, 2, 3, 0, 0, 0, 1, 1, 1, 1, 5, 20, 30, 1) == 1
    assert scene.remove_light(0) is True
    assert scene.add_light_preset("street_light", 0, 0, 0) == 2
    assert scene.get_light_count() == 2
    assert scene.remove_light(0) is False
    with pytest.raises(ValueError) as caught:
        scene.set_light_color(0, 1, 0, 0)
    assert str(caught.value) == "Light with ID 0 not found"
    scene.clear_all_lights()
    assert scene.get_light_count() == 0
    assert scene.add_point_light(0, 0, 0, 1, 1, 1, 1, 5) == 3
    scene.enable_point_spot_lights()
    assert scene.add_point_light(0, 0, 0, 1, 1, 1, 1, 5) == 0


def test_the_range_test_includes_the_boundary_and_the_floor_of_set_range(scene):
    light = scene.add_point_light(0, 0, 0, 1, 1, 1, 1, 3)
    assert scene.check_light_affects_point(light, 0, 3, 0) is True
    assert scene.check_light_affects_point(light, 0, 3.01, 0) is False
    scene.set_light_range(light, 0.0)  # floored at 0.1
    assert scene.check_light_affects_point(light, 0.1, 0, 0) is True
    assert scene.check_light_affects_point(light, 0.11, 0, 0) is False
    scene.set_light_position(light, 5, 0, 0)
    assert scene.check_light_affects_point(light, 5.05, 0, 0) is True
    # A spot light reaches behind itself: the test is a sphere.
    spot = scene.add_spot_light(0, 0, 0, 0, -1, 0, 1, 1, 1, 1, 2, 10, 20, 1)
    assert scene.check_light_affects_point(spot, 0, 1.5, 0) is True
    assert scene.check_light_affects_point(spot, 0, float("nan"), 0) is False


@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.add_light_preset("Candle", 0, 0, 0), ValueError,
     "Preset must be one of: 'room_light', 'desk_lamp', 'street_light', 'spotlight', 'headlight', 'flashlight', "
     "'candle', 'warm_lamp'"),
    (lambda s: s.set_shadow_quality("High"), ValueError, "Quality must be one of: 'off', 'low', 'medium', 'high'"),
    (lambda s: s.set_lighting_debug_mode("debug"), ValueError,
     "Mode must be one of: 'normal', 'show_light_bounds', 'show_shadows'"),
    (lambda s: s.set_light_intensity(7, 1.0), ValueError, "Light with ID 7 not found"),
    (lambda s: s.check_light_affects_point(7, 0, 0, 0), ValueError, "Light with ID 7 not found"),
])
def test_unknown_names_and_identifiers_are_refused(scene, call, error, message):
    with pytest.raises(error) as caught:
        call(scene)
    assert str(caught.value) == message


def test_accepted_names_and_setters_return_none(scene):
    light = scene.add_light_preset("desk_lamp", 0, 1, 0)
    for call in (lambda: scene.set_shadow_quality("high"), lambda: scene.set_lighting_debug_mode("show_shadows"),
                 lambda: scene.set_light_direction(light, 0, 0, 0), lambda: scene.set_spot_light_cone(light, 90, 10),
                 lambda: scene.set_spot_light_penumbra(light, 0), lambda: scene.set_light_shadows(light, False),
                 lambda: scene.set_light_intensity(light, -1), lambda: scene.set_ambient_lighting(1, 1, 1, 0.5)):
        assert call() is None


@pytest.mark.parametrize("call", [
    lambda s: s.add_point_light(0, 0, 0, 1, 1, 1, 1, 1),
    lambda s: s.add_light_preset("nonsense", 0, 0, 0),
    lambda s: s.set_shadow_quality("nonsense"),
    lambda s: s.get_light_count(),
    lambda s: s.remove_light(0),
    lambda s: s.clear_all_lights(),
])
def test_every_method_needs_the_family_first(call):
    s = q.Scene(16, 16, 2)
    with pytest.raises(RuntimeError) as caught:
        call(s)
    assert str(caught.value) == NOT_ENABLED


def test_arguments_are_converted_before_the_family_is_looked_for():
    s = q.Scene(16, 16, 2)
    with pytest.raises(TypeError):
        s.add_point_light("0", 0, 0, 1, 1, 1, 1, 1)


def test_switching_off_drops_the_lights_and_the_stats_follow():
    s = q.Scene(16, 16, 2)
    assert s.disable_point_spot_lights() is None
    assert s.is_point_spot_lights_enabled() is False
    s.enable_point_spot_lights()
    assert s.is_point_spot_lights_enabled() is True
    assert s.get_stats()["passes_enabled"] == ["terrain", "point_spot_lights"]
    s.enable_soft_light_radius()  # listed in the stats' fixed order, not in order of enabling
    assert s.get_stats()["passes_enabled"] == ["terrain", "soft_light_radius", "point_spot_lights"]
    s.disable_point_spot_lights()
    assert s.get_stats()["passes_enabled"] == ["terrain", "soft_light_radius"]
    s.disable_soft_light_radius()
    assert s.get_stats()["passes_enabled"] == ["terrain"]
    with pytest.raises(RuntimeError):
        s.get_light_count()


@pytest.mark.parametrize("samples", [1, 4])
def test_a_point_light_brightens_the_terrain_within_its_reach_and_nothing_beyond(samples):
    # A white light 0.3 above the flat terrain at x = 0.75, range 1: it
    # reaches the ground within sqrt(1 - 0.09) = 0.954 of the point under it.
    # With the ambient term off, every pixel beyond that circle keeps its
    # colour, the pixels near the point under the light brighten most, and
    # the brightest one lies at that point. With 4 samples the lights read
    # the resolved normals and depth and add to the resolved colour.
    s = flat_scene()
    s.set_msaa_samples(samples)
    off = s.render_rgba().astype(int)
    s.enable_point_spot_lights()
    s.set_ambient_lighting(0, 0, 0, 0)
    s.add_point_light(0.75, 0.3, 0.0, 1, 1, 1, 2.0, 1.0)
    on = s.render_rgba().astype(int)
    save(f"point_light_off_{samples}x", off)
    save(f"point_light_on_{samples}x", on)

    gain = (on - off)[..., :3].sum(axis=2)
    under = project(s, (0.75, 0.0, 0.0))
    brightest = np.unravel_index(gain.argmax(), gain.shape)
    assert abs(brightest[1] + 0.5 - under[0]) <= 1.5 and abs(brightest[0] + 0.5 - under[1]) <= 1.5
    reach = math.sqrt(1.0 - 0.3 ** 2)
    pixel = 2.0 / (project(s, (1, 0, 0))[0] - project(s, (-1, 0, 0))[0])  # world units per pixel
    far = near = 0
    for row in range(64):
        for column in range(96):
            p = ground_point(s, column, row)
            if max(abs(p[0]), abs(p[2])) > 1.5 - 2 * pixel:
                continue  # off the terrain or on its edge
            d = math.hypot(p[0] - 0.75, p[2])
            if d > reach + 1.5 * pixel:
                assert gain[row, column] == 0, (row, column)
                far += 1
            elif d < 0.4:
                assert gain[row, column] > 150, (row, column, gain[row, column])
                near += 1
    assert far > 600 and near > 20


def test_a_spot_light_lights_the_circle_its_cone_cuts_from_the_terrain():
    # A spot light 1 above x = -0.75 pointing straight down with a full
    # outer cone of 40 degrees: its light ends on the circle of radius
    # tan(20 deg) = 0.364 around the point under it, well inside its range.
    # Outside the circle the terrain keeps its colour; inside the inner cone
    # of 30 degrees (radius tan(15 deg) = 0.268) it is lit. Turning the light to point up
    # leaves the terrain as it was.
    s = flat_scene()
    off = s.render_rgba().astype(int)
    s.enable_point_spot_lights()
    s.set_ambient_lighting(0, 0, 0, 0)
    spot = s.add_spot_light(-0.75, 1.0, 0.0, 0, -1, 0, 1, 1, 1, 3.0, 5.0, 30, 40, 0.5)
    on = s.render_rgba().astype(int)
    save("spot_light_on", on)
    s.set_light_direction(spot, 0, 1, 0)
    away = s.render_rgba().astype(int)

    gain = (on - off)[..., :3].sum(axis=2)
    pixel = 2.0 / (project(s, (1, 0, 0))[0] - project(s, (-1, 0, 0))[0])
    inside = outside = 0
    for row in range(64):
        for column in range(96):
            p = ground_point(s, column, row)
            d = math.hypot(p[0] + 0.75, p[2])
            if d > math.tan(math.radians(20)) + 1.5 * pixel and max(abs(p[0]), abs(p[2])) < 1.5 - 2 * pixel:
                assert gain[row, column] == 0, (row, column)
                outside += 1
            elif d < math.tan(math.radians(15)) - pixel:
                assert gain[row, column] > 100, (row, column, gain[row, column])
                inside += 1
    assert inside > 10 and outside > 1000
    assert np.array_equal(away, off)
