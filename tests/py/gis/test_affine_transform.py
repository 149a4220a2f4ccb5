import inspect
import math

import pytest

from _quarvex import AffineTransform


@pytest.mark.parametrize("coefficients,message", [
    ((0, 0, 10, 0, -1, 20), "InvalidTransform: transform must have positive pixel resolution"),
    # Finiteness is checked first, even when the pixel size is zero as well.
    ((0, 0, 10, 0, -1, math.nan), "InvalidTransform: transform coefficients must be finite"),
    ((1, 0, math.inf, 0, -1, 0), "InvalidTransform: transform coefficients must be finite"),
    # a·a underflows to zero although a is not zero.
    ((1e-200, 0, 0, 0, -1, 0), "InvalidTransform: transform must have positive pixel resolution"),
])
def test_invalid_coefficients_raise_value_error(coefficients, message):
    with pytest.raises(ValueError) as caught:
        AffineTransform(*coefficients)
    assert str(caught.value) == message


def test_a_singular_transform_is_accepted():
    # Only the inverse operations refuse it (not invertible).
    assert AffineTransform(1, 2, 0, 2, 4, 0).coefficients == (1.0, 2.0, 0.0, 2.0, 4.0, 0.0)


def test_arguments_convert_to_float_in_order_by_position_or_keyword():
    class Half:
        def __float__(self):
            return 0.5

    t = AffineTransform(f=4, e=-1, d=0, c=Half(), b=0, a=2)
    assert t.coefficients == (2.0, 0.0, 0.5, 0.0, -1.0, 4.0)
    assert all(type(v) is float for v in t.coefficients)
    with pytest.raises(TypeError, match="'b'"):
        AffineTransform(1, "x", 0, 0, -1, "y")
    with pytest.raises(TypeError):
        AffineTransform(1, 0, 0, 0, -1)
    assert str(inspect.signature(AffineTransform)) == "(a, b, c, d, e, f)"
    assert not AffineTransform.__doc__


@pytest.mark.parametrize("coefficients,text", [
    ((30, 0, 500000, 0, -30, 4600000), "AffineTransform(30.0, 0.0, 500000.0, 0.0, -30.0, 4600000.0)"),
    ((1e-5, 0, 1e16, 0, -0.0001, 123456.75), "AffineTransform(1e-5, 0.0, 1e16, 0.0, -0.0001, 123456.75)"),
    ((2.5e-7, -0.0, 0.5, 0, 1, 1.5e300), "AffineTransform(2.5e-7, -0.0, 0.5, 0.0, 1.0, 1.5e300)"),
])
def test_repr(coefficients, text):
    assert repr(AffineTransform(*coefficients)) == text


@pytest.mark.parametrize("coefficients,resolution,rotated", [
    ((2, 0, 0, 0, -3, 0), (2.0, 3.0), False),
    ((0, 1, 0, -1, 0, 0), (1.0, 1.0), True),
    ((1, -0.0, 0, -0.0, -1, 0), (1.0, 1.0), False),  # negative zero counts as zero
    ((3, 0, 0, 4, -1, 0), (5.0, 1.0), True),
])
def test_resolution_and_rotation(coefficients, resolution, rotated):
    t = AffineTransform(*coefficients)
    assert t.resolution == resolution
    assert t.rotated_or_sheared is rotated


def test_the_class_offers_exactly_its_three_properties():
    public = {name for name in dir(AffineTransform) if not name.startswith("_")}
    assert public == {"coefficients", "resolution", "rotated_or_sheared"}
    t = AffineTransform(1, 0, 0, 0, -1, 0)
    with pytest.raises(AttributeError):
        t.coefficients = (2, 0, 0, 0, -2, 0)
    # Compared by identity, like any plain object.
    assert t != AffineTransform(1, 0, 0, 0, -1, 0)
    assert AffineTransform.__module__ == "quarvex._quarvex"
