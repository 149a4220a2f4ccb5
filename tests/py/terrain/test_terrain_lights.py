"""TerrainRenderer.set_lights and light_debug_info: the light dictionaries,
their refusals and what the light list then holds."""
import re

import pytest

import quarvex as qv


@pytest.fixture(scope="module")
def renderer(own_renderer):
    """A renderer of its own: the light overrides these tests set cannot be
    taken back from Python, and would light every later module's frames."""
    return own_renderer


def _lights(renderer):
    """(count, per-light text blocks) of the debug text."""
    text = renderer.light_debug_info()
    assert text.startswith("LightBuffer Debug Info:\n")
    count = int(re.search(r"Count: (\d+) lights", text).group(1))
    return count, re.split(r"\n  Light \d+: ", text)[1:]


def test_point_light_from_aliases_and_mixed_case_type(renderer):
    renderer.set_lights([{"type": "POINT", "pos": [0, 10, 0]}])
    count, blocks = _lights(renderer)
    assert count == 1
    assert blocks[0].startswith("Point\n")
    assert "Intensity: 1.00, Color: [1.00, 1.00, 1.00]" in blocks[0]
    assert "Position: [0.00, 10.00, 0.00], Range: 100.00" in blocks[0]


def test_every_type_and_intensity_before_power(renderer):
    renderer.set_lights([
        {"type": "directional", "power": 2.0},
        {"type": "spot", "position": [0, 0, 0], "direction": [0, -1, 0], "intensity": 3.0, "power": 9.0},
        {"type": "environment", "color": [1, 0, 0], "texture_index": 4},
        {"type": "area_rect", "position": [1, 2, 3], "area_extent": [0.5, 0.25]},
        {"type": "AreaDisk", "pos": (1, 2, 3), "radius": 2},
        {"type": "area_sphere", "position": [1, 2, 3]},
    ])
    count, blocks = _lights(renderer)
    assert count == 6
    assert [b.split("\n")[0] for b in blocks] == ["Directional", "Spot", "Environment", "AreaRect", "AreaDisk",
                                                   "AreaSphere"]
    assert "Intensity: 2.00" in blocks[0]
    assert "Intensity: 3.00" in blocks[1]
    assert "inner_cos=0.93, outer_cos=0.82" in blocks[1]
    assert "Color: [1.00, 1.00, 1.00]" in blocks[2] and "Texture Index: 4" in blocks[2]
    assert "width=0.50, height=0.25" in blocks[3]
    assert "Radius: 2.00" in blocks[4]


def test_directional_light_points_towards_the_sun_with_z_up(renderer):
    # The settings' sun of these angles: (cos e cos a, cos e sin a, sin e).
    renderer.set_lights([{"type": "directional", "azimuth": 0.0, "elevation": 30.0}])
    _, blocks = _lights(renderer)
    assert "Direction: [0.87, 0.00, 0.50]" in blocks[0], blocks[0]


def test_empty_list_is_an_override_without_lights(renderer):
    renderer.set_lights([])
    assert _lights(renderer)[0] == 0


@pytest.mark.parametrize("lights, message", [
    (({"type": "point", "pos": [0, 0, 0]},), "lights must be a list"),
    ({"type": "point"}, "lights must be a list"),
    ([{"type": "point", "pos": [0, 0, 0], "color": (1, 1, 1)}],
     "Failed to parse light 0: ValueError: color must be a list"),
    ([{"type": "point", "pos": [0, 0, 0], "rgb": [1, 1]}],
     "Failed to parse light 0: ValueError: color must have 3 elements"),
    ([{"type": "point", "pos": [0, 0, 0], "color": [1, "x", 1]}],
     "Failed to parse light 0: ValueError: color elements must be floats"),
    ([["type", "point"]], "Failed to parse light 0: ValueError: Light spec must be a dict"),
    ([{"pos": [0, 0, 0]}], "Failed to parse light 0: ValueError: Light dict must have 'type' key"),
    ([{"type": "Laser"}], "Failed to parse light 0: ValueError: Unknown light type: Laser"),
    ([{"type": "spot", "position": [0, 0, 0]}], "Failed to parse light 0: ValueError: Spot light requires 'direction'"),
    ([{"type": "area_rect", "pos": [0, 0, 0]}],
     "Failed to parse light 0: ValueError: Area rect light requires 'area_extent'"),
    ([{"type": "area_rect", "pos": [0, 0, 0], "area_extent": [1, 2, 3]}],
     "Failed to parse light 0: ValueError: area_extent must have 2 elements"),
    ([{"type": "directional"}, {"type": "point"}, {"type": "directional"}],
     "Failed to parse light 1: ValueError: Point light requires 'position'"),
])
def test_refusals(renderer, lights, message):
    with pytest.raises(RuntimeError) as caught:
        renderer.set_lights(lights)
    assert str(caught.value) == message


def test_conversion_errors_keep_their_type(renderer):
    with pytest.raises(RuntimeError, match=r"^Failed to parse light 0: TypeError: "):
        renderer.set_lights([{"type": "point", "pos": [0, 0, 0], "range": "far"}])
    with pytest.raises(RuntimeError, match=r"^Failed to parse light 0: TypeError: "):
        renderer.set_lights([{"type": 5}])
    with pytest.raises(RuntimeError, match=r"^Failed to parse light 0: OverflowError: "):
        renderer.set_lights([{"type": "env", "texture_index": -1}])


def test_failed_parse_keeps_the_previous_lights(renderer):
    renderer.set_lights([{"type": "point", "pos": [1, 2, 3]}])
    with pytest.raises(RuntimeError):
        renderer.set_lights([{"type": "point", "pos": [0, 0, 0]}, {"type": "bogus"}])
    count, blocks = _lights(renderer)
    assert count == 1 and "Position: [1.00, 2.00, 3.00]" in blocks[0]


def test_seventeen_lights_fail_the_upload(renderer):
    with pytest.raises(RuntimeError) as caught:
        renderer.set_lights([{"type": "directional"}] * 17)
    assert str(caught.value) == "Failed to update lights: Too many lights: 17 (max 16)"
    renderer.set_lights([])
