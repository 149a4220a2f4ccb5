"""LabelStyle and LabelFlags: defaults, conversions, copies and texts."""
import numpy as np
import pytest

import quarvex._quarvex as q

F32_MAX = float(np.finfo(np.float32).max)

DEFAULTS = {
    "size": 14.0,
    "color": (0.10000000149011612, 0.10000000149011612, 0.10000000149011612, 1.0),
    "halo_color": (1.0, 1.0, 1.0, 0.800000011920929),
    "halo_width": 1.5,
    "priority": 0,
    "min_depth": 0.0,
    "max_depth": 1.0,
    "depth_fade": 0.0,
    "min_zoom": 0.0,
    "max_zoom": 3.4028234663852886e38,
    "rotation": 0.0,
    "offset": (0.0, 0.0),
    "horizon_fade_angle": 5.0,
}


def flags_of(f):
    return (f.underline, f.small_caps, f.leader)


def test_a_new_style_has_every_default():
    s = q.LabelStyle()
    assert {name: getattr(s, name) for name in DEFAULTS} == DEFAULTS
    assert s.max_zoom == F32_MAX
    assert flags_of(s.flags) == (False, False, False)
    assert repr(s) == "LabelStyle(size=14, color=(0.1, 0.1, 0.1, 1.0), priority=0, halo_width=1.5)"
    assert repr(q.LabelFlags()) == "LabelFlags(underline=false, small_caps=false, leader=false)"


@pytest.mark.parametrize("kwargs, text", [
    ({"size": 12.5, "priority": -2}, "LabelStyle(size=12.5, color=(0.1, 0.1, 0.1, 1.0), priority=-2, halo_width=1.5)"),
    ({"size": 1e20, "color": (0.00001, 0.5, 2e16, 0.0), "halo_width": 0.1},
     "LabelStyle(size=100000000000000000000, color=(1e-5, 0.5, 2e16, 0.0), priority=0, halo_width=0.1)"),
])
def test_repr_shows_four_fields_in_their_shortest_forms(kwargs, text):
    assert repr(q.LabelStyle(**kwargs)) == text


def test_arguments_by_position_are_the_fields_in_order_and_floats_narrow_to_32_bits():
    flags = q.LabelFlags(True, False, True)
    s = q.LabelStyle(1.1, (0.1, 0.2, 0.3, 1.0), (0, 0, 0, 0), 2, 7, 0.5, 0.25, 3, 5.0, 1.0, 0.5, (1, -2), flags, 8)
    assert s.size == float(np.float32(1.1))
    assert s.color == (0.10000000149011612, 0.20000000298023224, 0.30000001192092896, 1.0)
    assert (s.halo_color, s.halo_width, s.priority) == ((0.0, 0.0, 0.0, 0.0), 2.0, 7)
    # No field is checked: an inverted zoom range and any size are kept.
    assert (s.min_depth, s.max_depth, s.depth_fade, s.min_zoom, s.max_zoom) == (0.5, 0.25, 3.0, 5.0, 1.0)
    assert (s.rotation, s.offset, s.horizon_fade_angle) == (0.5, (1.0, -2.0), 8.0)
    assert flags_of(s.flags) == (True, False, True)
    s.size = -3
    s.max_zoom = 1e39  # beyond the 32-bit range
    assert (s.size, s.max_zoom) == (-3.0, float("inf"))


@pytest.mark.parametrize("kwargs, error, words", [
    ({"color": [0.1, 0.2, 0.3, 1.0]}, TypeError, ["'color'", "tuple of 4", "not list"]),
    ({"halo_color": (1, 1, 1)}, TypeError, ["'halo_color'", "tuple of 4", "a tuple of 3"]),
    ({"offset": (1.0,)}, TypeError, ["'offset'", "tuple of 2", "a tuple of 1"]),
    ({"offset": (1.0, "x")}, TypeError, ["'offset'"]),
    ({"size": "14"}, TypeError, ["'size'"]),
    ({"priority": 1.0}, TypeError, ["'priority'"]),
    ({"priority": True}, TypeError, ["'priority'"]),
    ({"priority": 2**31}, OverflowError, ["'priority'"]),
    ({"priority": -2**31 - 1}, OverflowError, ["'priority'"]),
    ({"flags": (True, False, False)}, TypeError, ["'flags'", "LabelFlags"]),
    ({"horizon_fade_angle": None}, TypeError, ["'horizon_fade_angle'"]),
])
def test_a_value_of_the_wrong_kind_names_its_parameter(kwargs, error, words):
    with pytest.raises(error) as raised:
        q.LabelStyle(**kwargs)
    for word in words:
        assert word in str(raised.value)


def test_the_32_bit_priority_range_is_accepted_to_its_ends():
    assert q.LabelStyle(priority=2**31 - 1).priority == 2**31 - 1
    assert q.LabelStyle(priority=-2**31).priority == -2**31


def test_flags_none_means_all_false_but_cannot_be_assigned():
    assert flags_of(q.LabelStyle(flags=None).flags) == flags_of(q.LabelStyle().flags) == (False, False, False)
    s = q.LabelStyle(flags=q.LabelFlags(leader=True))
    with pytest.raises(TypeError, match="'flags'"):
        s.flags = None
    assert flags_of(s.flags) == (False, False, True)


def test_getters_return_copies():
    s = q.LabelStyle()
    f = s.flags
    f.underline = True
    assert s.flags.underline is False
    assert s.flags is not s.flags
    s.flags = f
    f.leader = True
    assert flags_of(s.flags) == (True, False, False)


def test_a_refused_assignment_keeps_the_value():
    s = q.LabelStyle(color=(0.5, 0.5, 0.5, 0.5))
    with pytest.raises(TypeError):
        s.color = (1.0, 2.0)
    with pytest.raises(OverflowError):
        s.priority = 2**40
    assert (s.color, s.priority) == ((0.5, 0.5, 0.5, 0.5), 0)


@pytest.mark.parametrize("make, name", [(q.LabelStyle, "size"), (q.LabelStyle, "flags"), (q.LabelFlags, "leader")])
def test_properties_cannot_be_deleted(make, name):
    obj = make()
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(obj, name)


@pytest.mark.parametrize("value, stored", [(True, True), (False, False), (np.bool_(True), True), (np.bool_(False), False)])
def test_flags_take_python_and_numpy_booleans(value, stored):
    f = q.LabelFlags(underline=value, small_caps=value, leader=value)
    assert flags_of(f) == (stored,) * 3
    f.small_caps = not stored
    assert repr(f) == f"LabelFlags(underline={str(stored).lower()}, small_caps={str(not stored).lower()}, " \
                      f"leader={str(stored).lower()})"


@pytest.mark.parametrize("value", [1, 0, None, "yes", np.int64(1)])
def test_flags_refuse_other_values(value):
    with pytest.raises(TypeError, match="'underline'"):
        q.LabelFlags(underline=value)
    f = q.LabelFlags()
    with pytest.raises(TypeError, match="'leader'"):
        f.leader = value


def test_a_conversion_that_reaches_back_into_the_object_is_refused():
    s = q.LabelStyle()

    class Sneaky:
        def __float__(self):
            return s.size

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        s.size = Sneaky()
    assert s.size == 14.0


def test_documentation_signatures_and_registration():
    assert q.LabelStyle.__doc__ == "Python wrapper for LabelStyle."
    assert q.LabelStyle.__text_signature__ == (
        "(size=14.0, color=..., halo_color=..., halo_width=1.5, priority=0, min_depth=0.0, max_depth=1.0, "
        "depth_fade=0.0, min_zoom=0.0, max_zoom=3.4028235e38, rotation=0.0, offset=..., flags=None, "
        "horizon_fade_angle=5.0)")
    assert q.LabelFlags.__doc__ == "Python wrapper for LabelFlags."
    assert q.LabelFlags.__text_signature__ == "(underline=False, small_caps=False, leader=False)"
    for cls, names in ((q.LabelStyle, DEFAULTS), (q.LabelFlags, ["underline", "small_caps", "leader"])):
        assert cls.__module__ == "quarvex._quarvex"
        for name in names:
            assert getattr(cls, name).__doc__ is None
    order = list(vars(q))
    built = [n for n in ["LabelStyle", "LabelFlags", "LabelRationale", "_LabelDepthHostAllocation"] if n in order]
    assert built[:3] == ["LabelStyle", "LabelFlags", "LabelRationale"]
    assert sorted(built, key=order.index) == built
