"""Scene soft light radius: the parameters, presets and reach questions,
and the light's disc landing on the terrain under it."""
import math

import numpy as np
import pytest

import _quarvex as q
from scene_views import flat_scene, ground_point, project, save

NOT_ENABLED = "Soft light radius not enabled. Call enable_soft_light_radius() first."


@pytest.fixture
def scene():
    s = q.Scene(16, 16, 2)
    s.enable_soft_light_radius()
    return s


def test_the_initial_light_reaches_21_units(scene):
    assert scene.get_light_effective_range() == 21.0
    assert scene.light_affects_point(0, 10, 21) is True
    assert scene.light_affects_point(0, 10, 21.5) is False
    assert scene.light_affects_point(0, float("nan"), 0) is False


@pytest.mark.parametrize("preset, reach", [
    ("candle", 8.5), ("ambient_light", 55.0), ("spotlight", 15.2), ("area_light", 28.0), ("street_lamp", 32.0)])
def test_presets_set_the_whole_record(scene, preset, reach):
    scene.set_light_edge_softness(9.0)
    scene.set_light_preset(preset)
    assert scene.get_light_effective_range() == pytest.approx(reach, rel=1e-6)


@pytest.mark.parametrize("calls, reach", [
    ([("set_light_inner_radius", -3), ("set_light_outer_radius", 0)], 0.1 + 1.0),   # inner 0, outer 0.1
    ([("set_light_inner_radius", 5), ("set_light_outer_radius", 0)], 5.1 + 1.0),
    ([("set_light_inner_radius", 30)], 21.0),                                        # outer untouched
    ([("set_light_edge_softness", -1)], 20.0),
    ([("set_light_edge_softness", float("nan"))], 20.0),
    ([("set_light_outer_radius", float("nan"))], 5.1 + 1.0),
])
def test_radius_setters_keep_their_floors(scene, calls, reach):
    for name, value in calls:
        assert getattr(scene, name)(value) is None
    assert scene.get_light_effective_range() == pytest.approx(reach, rel=1e-6)


def test_enabling_again_starts_from_the_defaults(scene):
    scene.set_light_preset("candle")
    scene.set_soft_light_position(100, 0, 0)
    scene.enable_soft_light_radius()
    assert scene.get_light_effective_range() == 21.0
    assert scene.light_affects_point(0, 10, 21) is True


@pytest.mark.parametrize("call, message", [
    (lambda s: s.set_light_falloff_mode("Linear"), "Mode must be one of: 'linear', 'quadratic', 'cubic', 'exponential'"),
    (lambda s: s.set_light_preset("torch"),
     "Preset must be one of: 'spotlight', 'area_light', 'ambient_light', 'candle', 'street_lamp'"),
])
def test_unknown_names_are_refused(scene, call, message):
    with pytest.raises(ValueError) as caught:
        call(scene)
    assert str(caught.value) == message
    assert scene.get_light_effective_range() == 21.0


@pytest.mark.parametrize("call", [
    lambda s: s.get_light_effective_range(),
    lambda s: s.light_affects_point(0, 0, 0),
    lambda s: s.set_light_preset("torch"),
    lambda s: s.set_soft_light_intensity(-1),
    lambda s: s.set_light_falloff_mode("exponential"),
])
def test_every_method_needs_the_family_first(call):
    s = q.Scene(16, 16, 2)
    assert s.disable_soft_light_radius() is None
    assert s.is_soft_light_radius_enabled() is False
    with pytest.raises(RuntimeError) as caught:
        call(s)
    assert str(caught.value) == NOT_ENABLED


def test_arguments_are_converted_first():
    s = q.Scene(16, 16, 2)
    with pytest.raises(TypeError):
        s.set_light_inner_radius("wide")


def soft_strength(d, inner, outer, edge):
    """The linear falloff between the radii, shaped by the soft edge band
    from outer + edge down to inner - edge; nothing from the outer radius on."""
    if d >= outer:
        return 0.0
    falloff = 1.0 if d <= inner else 1.0 - (d - inner) / (outer - inner)
    t = min(max((d - (outer + edge)) / ((inner - edge) - (outer + edge)), 0.0), 1.0)
    return falloff * t * t * (3.0 - 2.0 * t)


def test_the_light_disc_lands_under_the_light():
    # An orange light 0.5 above the terrain at x = 0.75, full strength within
    # 0.3, fading linearly to nothing at 0.8, with a 0.1 soft edge. The
    # ground point at distance d from the point under it gets the strength
    # at sqrt(d^2 + 0.25) added (red: strength, green: half of it, blue
    # nothing), so the disc is brightest at its centre and ends where that
    # distance reaches 0.8, a ground radius of sqrt(0.8^2 - 0.5^2) = 0.62.
    s = flat_scene()
    off = s.render_rgba().astype(int)
    s.enable_soft_light_radius()
    s.set_soft_light_position(0.75, 0.5, 0.0)
    s.set_light_inner_radius(0.3)
    s.set_light_outer_radius(0.8)
    s.set_light_edge_softness(0.1)
    s.set_light_falloff_mode("linear")
    s.set_soft_light_color(1.0, 0.5, 0.0)
    on = s.render_rgba().astype(int)
    save("soft_light_on", on)
    assert s.get_stats()["passes_enabled"] == ["terrain", "soft_light_radius"]

    gain = (on - off)[..., :3]
    under = project(s, (0.75, 0.0, 0.0))
    reach = math.sqrt(0.8 ** 2 - 0.5 ** 2)
    pixel = 2.0 / (project(s, (1, 0, 0))[0] - project(s, (-1, 0, 0))[0])
    lit = unlit = 0
    for row in range(64):
        for column in range(96):
            p = ground_point(s, column, row)
            d = math.hypot(p[0] - 0.75, p[2])
            if d > reach + 1.5 * pixel:
                assert not gain[row, column].any(), (row, column)
                unlit += 1
            elif max(abs(p[0]), abs(p[2])) < 1.5 - 2 * pixel:
                want = 255.0 * soft_strength(math.hypot(d, 0.5), 0.3, 0.8, 0.1)
                got = gain[row, column]
                assert abs(got[0] - want) <= 2 and abs(got[1] - want / 2) <= 2 and got[2] == 0, (row, column, got, want)
                lit += 1
    assert lit > 100 and unlit > 4000
    centre = gain[int(under[1]), int(under[0])]
    assert centre[0] == pytest.approx(255.0 * soft_strength(0.5, 0.3, 0.8, 0.1), abs=2)
