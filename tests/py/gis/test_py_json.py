import subprocess
import sys

import numpy as np
import pytest

from _quarvex import _gis_argument_for_test as convert
from timeouts import scaled_timeout

LENIENT_UNSUPPORTED = "InvalidArgument: source must be a vector path, VectorInfo, or GeoJSON-like dict"
STRICT_UNSUPPORTED = "InvalidGeometry: invalid_geometry: GeoJSON values must be JSON-compatible"


def round_trip(value, strict=False):
    return convert("json_strict" if strict else "json", value)


def refusal(value, strict=False):
    with pytest.raises(ValueError) as caught:
        round_trip(value, strict)
    return str(caught.value)


@pytest.mark.parametrize("value,expected", [
    ({"b": 1, "a": 2}, {"a": 2, "b": 1}),
    ((1, "a"), [1, "a"]),
    ([1, 2], [1, 2]),
    ({}, {}),
    ([], []),
    (None, None),
    (3.0, 3.0),
    (-1, -1),
    (2**63, 2**63),
    (2**64 - 1, 2**64 - 1),
    (2**64, 2.0**64),
    (np.int64(-7), -7),
    (np.float32(0.5), 0.5),
    ({"vector_info": object(), "type": "Point"}, {"type": "Point"}),
    ({"a": [{"vector_info": {1: 2}, "k": (True, None)}]}, {"a": [{"k": [True, None]}]}),
])
def test_values_round_trip(value, expected):
    back = round_trip(value)
    assert back == expected
    assert type(back) is type(expected)
    if isinstance(expected, dict):
        assert list(back) == sorted(expected)


def test_booleans_stay_booleans():
    assert round_trip(True) is True
    assert round_trip(np.bool_(False)) is False
    assert round_trip([np.bool_(True), 1]) == [True, 1]
    assert type(round_trip([np.bool_(True), 1])[1]) is int


@pytest.mark.parametrize("value", [float("nan"), float("inf"), {"a": [1, {"b": [float("-inf")]}]}, [1, 2.5, float("nan")]])
def test_non_finite_numbers_are_refused(value):
    assert refusal(value) == "InvalidArgument: JSON numbers must be finite"
    assert refusal(value, strict=True) == "InvalidGeometry: invalid_geometry: JSON numbers must be finite"


@pytest.mark.parametrize("value", [10**400, {1, 2}, b"x", np.zeros(3), object(), [1, {"a": object()}]])
def test_unsupported_values(value):
    assert refusal(value) == LENIENT_UNSUPPORTED
    assert refusal(value, strict=True) == STRICT_UNSUPPORTED


def test_keys_must_be_text():
    assert refusal({1: "x"}) == "InvalidArgument: JSON object keys must be strings"
    assert refusal({"a": {2: 1}}, strict=True) == "InvalidGeometry: invalid_geometry: JSON object keys must be strings"


def nested(depth):
    value = 0
    for _ in range(depth):
        value = [value]
    return value


def test_nesting_up_to_the_limit_converts_and_deeper_is_refused():
    assert round_trip(nested(512)) == nested(512)
    assert refusal(nested(513)) == "InvalidArgument: JSON nesting deeper than 512 levels"
    assert refusal(nested(600), strict=True) == "InvalidGeometry: invalid_geometry: JSON nesting deeper than 512 levels"
    looped = []
    looped.append(looped)
    assert refusal(looped) == "InvalidArgument: JSON nesting deeper than 512 levels"
    cyclic = {}
    cyclic["self"] = cyclic
    assert refusal(cyclic) == "InvalidArgument: JSON nesting deeper than 512 levels"


def test_deep_nesting_does_not_crash_the_process():
    # Far beyond any native stack: the walk is iterative.
    code = (
        "from _quarvex import _gis_argument_for_test as c\n"
        "v = 0\n"
        "for _ in range(200000): v = [v]\n"
        "try:\n"
        "    c('json', v)\n"
        "except ValueError as e:\n"
        "    print(e)\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=scaled_timeout(60))
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "InvalidArgument: JSON nesting deeper than 512 levels"


def test_containers_changed_by_a_conversion_are_read_safely():
    victim = [1.0] * 50

    class Mutating:
        def __index__(self):
            victim.clear()
            victim.extend(object() for _ in range(3))
            return 7

    victim.insert(0, Mutating())
    result = round_trip({"list": victim})
    # The walk reads the items it started with.
    assert result == {"list": [7] + [1.0] * 50}


@pytest.mark.parametrize("enabled", [True, False])
def test_a_large_result_is_made_without_collections_and_the_collector_is_put_back(enabled):
    # Thousands of fresh lists and dicts hold no cycle: the cyclic collector
    # waits while they are made, and is left as it was found.
    import gc
    value = [{"type": "Polygon", "coordinates": [[[k, 0.5], [k + 1, 0.5], [k, 1.5], [k, 0.5]]]} for k in range(5000)]
    collections = []
    def count(phase, info):
        if phase == "start":
            collections.append(info["generation"])
    was = gc.isenabled()
    # From an empty youngest generation: what earlier tests left there must
    # not bring a collection due before the call begins.
    gc.collect()
    (gc.enable if enabled else gc.disable)()
    # The objects made while the collector waited still count, so the first
    # allocation after the call runs one young collection. Another thread
    # (the test runner's channel) must not take the interpreter between the
    # call's return and the callback's removal and run it inside the window.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(60.0)
    gc.callbacks.append(count)
    try:
        result = round_trip(value)
        gc.callbacks.remove(count)
    finally:
        if count in gc.callbacks:
            gc.callbacks.remove(count)
        sys.setswitchinterval(interval)
        still_enabled = gc.isenabled()
        (gc.enable if was else gc.disable)()
    assert collections == []
    assert result == value
    assert still_enabled == enabled


class Clearing:
    """A number whose conversion empties the given containers and refills them with unconvertible values."""

    def __init__(self, value, *victims):
        self.value = value
        self.victims = victims

    def __float__(self):
        import gc
        self.collector_was_on = gc.isenabled()
        for victim in self.victims:
            victim.clear()
            if isinstance(victim, dict):
                victim.update({f"k{k}": object() for k in range(20)})
            else:
                victim.extend(object() for _ in range(20))
        self.victims = ()  # the conversion may have freed the last other reference to this value
        return self.value + 0.25


class ClearingFloat(float):
    """A float subclass: read by its value, its __float__ never called."""

    def __float__(self):
        raise AssertionError("not called")


def test_a_dict_changed_by_a_float_conversion_is_read_as_it_was():
    document = {"a": 1.0, "b": None, "c": [2.0, "x"]}
    document["b"] = Clearing(0.5, document)
    document["d"] = {"e": 3}
    assert round_trip(document) == {"a": 1.0, "b": 0.75, "c": [2.0, "x"], "d": {"e": 3}}


def test_the_enclosing_containers_changed_from_deep_inside_are_read_as_they_were():
    inner = {"x": 1, "y": None, "z": "after"}
    ring = [[0.0, 1.0], inner, (True, 4)]
    document = {"type": "Feature", "geometry": ring, "properties": {"p": 2.5}}
    inner["y"] = Clearing(7.0, document, ring, inner)
    expected = {"type": "Feature", "geometry": [[0.0, 1.0], {"x": 1, "y": 7.25, "z": "after"}, [True, 4]],
                "properties": {"p": 2.5}}
    assert round_trip(document) == expected


def test_a_value_whose_conversion_frees_it_is_read_safely():
    document = {"only": None}
    document["only"] = Clearing(1.0, document)
    assert round_trip(document) == {"only": 1.25}


def test_a_float_subclass_is_read_by_its_value():
    assert round_trip({"a": [ClearingFloat(0.5), 1.0], "b": ClearingFloat(2.0)}) == {"a": [0.5, 1.0], "b": 2.0}


def test_conversions_run_with_the_collector_as_the_caller_left_it():
    import gc
    value = Clearing(1.0)
    assert gc.isenabled()
    assert round_trip({"a": [1.0, 2], "b": value}) == {"a": [1.0, 2], "b": 1.25}
    assert value.collector_was_on is True


@pytest.mark.parametrize("value,message", [
    ([float("nan"), object()], "JSON numbers must be finite"),
    ([object(), float("nan")], "source must be a vector path, VectorInfo, or GeoJSON-like dict"),
    ({"a": [1.0, 2], "b": Clearing(1.0), "c": float("inf"), 3: object()}, "JSON numbers must be finite"),
    ({"a": Clearing(1.0), 3: float("nan")}, "JSON object keys must be strings"),
    ({"vector_info": Clearing(1.0), "a": [10**400]}, "source must be a vector path, VectorInfo, or GeoJSON-like dict"),
    ([[2**64, 2**63], "\ud800"], "source must be a vector path, VectorInfo, or GeoJSON-like dict"),
    ({"\ud800": 1}, "JSON object keys must be strings"),
])
def test_the_first_refusal_is_the_first_bad_value_in_walk_order(value, message):
    assert refusal(value) == "InvalidArgument: " + message
