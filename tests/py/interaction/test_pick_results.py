import inspect

import pytest

from _quarvex import HeightfieldHit, PickResult, RichPickResult, TerrainQueryResult


def test_pick_result_values_and_repr():
    pick = PickResult(7, 10, 20)
    assert (pick.feature_id, pick.screen_x, pick.screen_y) == (7, 10, 20)
    assert pick.world_pos is None and pick.layer_name is None
    assert repr(pick) == "PickResult(feature_id=7, screen=(10, 20), layer=None)"
    assert str(inspect.signature(PickResult)) == "(feature_id, screen_x, screen_y)"


@pytest.mark.parametrize("args,error,name", [
    ((7, -1, 20), OverflowError, "screen_x"),
    ((7, 10, 2 ** 32), OverflowError, "screen_y"),
    ((7.0, 10, 20), TypeError, "feature_id"),
    (("7", 10, 20), TypeError, "feature_id"),
])
def test_pick_result_refuses_values_outside_u32(args, error, name):
    with pytest.raises(error, match=name):
        PickResult(*args)


def test_pick_result_fields_are_read_only():
    pick = PickResult(1, 2, 3)
    with pytest.raises(AttributeError):
        pick.feature_id = 5
    with pytest.raises(AttributeError):
        pick.anything = 1  # no attribute dictionary


def test_rich_pick_result_defaults():
    pick = RichPickResult(3, "roads")
    assert pick.world_pos == (0.0, 0.0, 0.0)
    assert pick.attributes == {}
    assert pick.hit_distance == 0.0
    assert (pick.terrain_elevation, pick.terrain_slope, pick.terrain_aspect) == (None, None, None)
    assert pick.get_attribute("name") is None
    assert repr(pick) == "RichPickResult(feature_id=3, layer='roads', pos=(0.0, 0.0, 0.0))"
    attributes = pick.attributes
    attributes["x"] = "y"
    assert pick.attributes == {}  # a copy on every access
    assert RichPickResult.get_attribute.__doc__ == "Get attribute by key"
    with pytest.raises(TypeError, match="layer_name"):
        RichPickResult(3, b"roads")
    with pytest.raises(TypeError, match="key"):
        pick.get_attribute(1)


def test_terrain_query_result_keeps_single_precision():
    query = TerrainQueryResult(123.456, 12.34, 45.0)
    assert repr(query) == "TerrainQueryResult(elevation=123.46, slope=12.3\u00b0, aspect=45.0\u00b0)"
    assert query.normal == (0.0, 1.0, 0.0)
    assert query.world_pos == (0.0, 0.0, 0.0)
    assert TerrainQueryResult(0.1, 0, 0).elevation == 0.10000000149011612
    with pytest.raises(TypeError, match="aspect"):
        TerrainQueryResult(1, 2, "3")


def test_heightfield_hit_cannot_be_made():
    with pytest.raises(TypeError, match="^No constructor defined$"):
        HeightfieldHit()
    with pytest.raises(TypeError, match="^No constructor defined$"):
        HeightfieldHit(1, t=2)
