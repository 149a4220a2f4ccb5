"""Colormap1D: colour ramps from user colour stops, their checks and the
Python surface of the class."""

import inspect
import math

import pytest

from _quarvex import Colormap1D

BLACK_WHITE = [(0.0, "#000000"), (1.0, "#FFFFFF")]


def test_stops_in_any_order_make_a_ramp_with_one_lut_holder():
    ramp = Colormap1D.from_stops([(1.0, "#FF0000"), (0.0, "#0000FF")], (0.0, 1.0))
    assert repr(ramp) == "Colormap1D(stops=2, domain=(0.000, 1.000), lut_refs=1)"
    assert ramp.domain == (0.0, 1.0)


def test_values_are_single_precision_and_any_number_is_accepted():
    ramp = Colormap1D.from_stops([(0, "#000000"), (1, " ##ff8000 ")], domain=[0.1, 2], srgb=True)
    assert ramp.domain == (0.10000000149011612, 2.0)
    assert repr(ramp) == "Colormap1D(stops=2, domain=(0.100, 2.000), lut_refs=1)"


@pytest.mark.parametrize("stops, domain, message", [
    ([(0.0, "#ff80"), (1.0, "#000000")], (0.0, 1.0), "HTML color must be #RRGGBB, got: #ff80"),
    ([(0.0, "#ff80zz"), (1.0, "#000000")], (0.0, 1.0), "Invalid hex color: invalid digit found in string"),
    (BLACK_WHITE, (5.0, 5.0), "domain min must be < max"),
    (BLACK_WHITE, (0.0, math.inf), "domain values must be finite"),
    ([(math.nan, "#000000"), (1.0, "#FFFFFF")], (math.nan, 0.0), "stop values must be finite numbers"),
    ([(0.0, "#000000")], (0.0, 1.0), "stops must contain at least two entries"),
    ([], (0.0, 1.0), "stops must not be empty"),
])
def test_checks_raise_value_error_with_the_bare_message(stops, domain, message):
    with pytest.raises(ValueError) as err:
        Colormap1D.from_stops(stops, domain)
    assert str(err.value) == message


@pytest.mark.parametrize("kwargs, error, text", [
    ({"stops": "#000000", "domain": (0, 1)}, TypeError, "argument 'stops' must be a sequence, not str"),
    ({"stops": [(0.0, 5), (1.0, "#000000")], "domain": (0, 1)}, TypeError, "argument 'stops' must be str, not int"),
    ({"stops": [("a", "#000000"), (1.0, "#000000")], "domain": (0, 1)}, TypeError,
     "argument 'stops' must be float, not str"),
    ({"stops": BLACK_WHITE, "domain": (0, 1, 2)}, ValueError, "expected a sequence of length 2 (got 3)"),
    ({"stops": BLACK_WHITE, "domain": (0, 1), "srgb": 1}, TypeError, "argument 'srgb' must be bool, not int"),
])
def test_arguments_that_cannot_be_read_name_their_parameter(kwargs, error, text):
    with pytest.raises(error) as err:
        Colormap1D.from_stops(**kwargs)
    assert str(err.value) == text


def test_argument_reading_comes_before_the_checks():
    # Bad stops (one entry) and an unreadable srgb: the argument error wins.
    with pytest.raises(TypeError):
        Colormap1D.from_stops([(0.0, "#000000")], (0.0, 1.0), srgb="yes")


def test_class_surface():
    assert Colormap1D.__module__ == "quarvex._quarvex"
    assert Colormap1D.__doc__ is None
    assert str(inspect.signature(Colormap1D.from_stops)) == "(stops, domain, srgb=False)"
    assert Colormap1D.from_stops.__doc__.splitlines() == [
        "Create a colormap from color stops.",
        "",
        "Args:",
        '    stops: List of (value, color) tuples, color as "#RRGGBB"',
        "    domain: (min, max) value range",
        "    srgb: Decode stop colors as sRGB when sampling (correct: hex",
        "        colors are display-space). Defaults to False, which keeps the",
        "        legacy behavior of lighting display-space bytes as if they",
        "        were linear \u2014 existing goldens pin that output, so the",
        "        correct decode is opt-in until a major release flips it.",
    ]
    assert Colormap1D.domain.__doc__ == "Get the domain (min, max)."
    with pytest.raises(TypeError):
        Colormap1D()
    ramp = Colormap1D.from_stops(BLACK_WHITE, (0.0, 1.0))
    with pytest.raises(AttributeError):
        ramp.domain = (0.0, 2.0)
