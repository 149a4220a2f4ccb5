"""Canonical JSON of terrain settings: equal settings give equal bytes, and
values JSON cannot hold exactly are refused with the caller's context."""

import dataclasses
import enum
import math

import numpy as np
import pytest

from quarvex._canonical_json import canonical_json_bytes


@dataclasses.dataclass
class Light:
    azimuth_deg: float
    color: tuple


class Mode(enum.Enum):
    FORWARD = "forward"


def test_keys_sorted_compact_utf8():
    value = {"b": 1, "a": [1.5, "é"], "c": (1, 2), "d": None, "e": True}
    assert canonical_json_bytes(value, error_context="ctx") == '{"a":[1.5,"é"],"b":1,"c":[1,2],"d":null,"e":true}'.encode()


def test_insertion_order_and_container_kind_do_not_matter():
    a = canonical_json_bytes({"x": (1, 2), "y": {"q": 1, "p": 2}}, error_context="ctx")
    b = canonical_json_bytes({"y": {"p": 2, "q": 1}, "x": [1, 2]}, error_context="ctx")
    assert a == b


def test_dataclasses_enums_and_numpy_values():
    value = {"light": Light(135.0, (1.0, 0.5, 0.25)), "mode": Mode.FORWARD,
             "lut": np.array([0.0, 0.5], dtype=np.float32), "n": np.int64(3)}
    assert canonical_json_bytes(value, error_context="ctx") == (
        b'{"light":{"azimuth_deg":135.0,"color":[1.0,0.5,0.25]},"lut":[0.0,0.5],"mode":"forward","n":3}')


@pytest.mark.parametrize("value, error", [
    ({"x": math.nan}, ValueError),
    ({"x": [math.inf]}, ValueError),
    ({1: "a"}, TypeError),
    ({"x": object()}, TypeError),
])
def test_values_without_an_exact_form_are_refused(value, error):
    with pytest.raises(error, match=r"^native terrain DIZUVIZUZ state: "):
        canonical_json_bytes(value, error_context="native terrain DIZUVIZUZ state")


def test_error_context_is_keyword_only():
    with pytest.raises(TypeError):
        canonical_json_bytes({}, "ctx")
