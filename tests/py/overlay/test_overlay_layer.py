"""OverlayLayer: the two factories, their checks in order, and the read-only
surface the terrain renderer and users see."""

import math

import numpy as np
import pytest

from _quarvex import Colormap1D, OverlayLayer


@pytest.fixture(scope="module")
def ramp():
    return Colormap1D.from_stops([(0.0, "#000000"), (1.0, "#FFFFFF")], (10.0, 20.0))


def test_the_class_has_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined"):
        OverlayLayer()


def test_a_colormap_layer_keeps_its_own_domain_and_shares_the_ramp(ramp):
    layer = OverlayLayer.from_colormap1d(ramp, strength=0.5, offset=-0.25, blend_mode="ADDITIVE", domain=(100, 500))
    assert (layer.kind, layer.domain, layer.strength, layer.offset, layer.blend_mode) == (
        "Colormap1D", (100.0, 500.0), 0.5, -0.25, "Add")
    assert repr(layer) == "OverlayLayer(kind='Colormap1D', strength=0.500, offset=-0.250, blend_mode='Add')"
    backing = layer.colormap
    assert isinstance(backing, Colormap1D) and backing.domain == (10.0, 20.0)
    # The ramp, the layer and the returned copy hold one table.
    assert repr(backing).endswith("lut_refs=3)")
    defaults = OverlayLayer.from_colormap1d(ramp)
    assert (defaults.domain, defaults.strength, defaults.offset, defaults.blend_mode) == ((0.0, 1.0), 1.0, 0.0, "Alpha")


@pytest.mark.parametrize("given, name", [
    ("alpha", "Alpha"), ("Add", "Add"), ("ADDITIVE", "Add"), ("mul", "Multiply"), ("Multiply", "Multiply"),
])
def test_blend_names_are_read_case_insensitively(ramp, given, name):
    assert OverlayLayer.from_colormap1d(ramp, blend_mode=given).blend_mode == name


@pytest.mark.parametrize("kwargs, message", [
    ({"strength": -1.0}, "strength must be finite and >= 0"),
    ({"strength": math.inf, "offset": math.nan}, "strength must be finite and >= 0"),
    ({"offset": math.inf, "domain": (1.0, 1.0)}, "offset must be a finite value"),
    ({"domain": (0.0, math.nan)}, "domain values must be finite floats"),
    ({"domain": (1.0, 1.0), "blend_mode": "Screen"}, "domain min must be < max"),
    ({"blend_mode": "Screen"}, "Unsupported blend_mode 'screen'. Expected 'Alpha', 'Add', or 'Multiply'"),
])
def test_colormap_layer_checks_come_in_order(ramp, kwargs, message):
    with pytest.raises(ValueError) as caught:
        OverlayLayer.from_colormap1d(ramp, **kwargs)
    assert str(caught.value) == message


def test_negative_zero_strength_is_accepted(ramp):
    assert OverlayLayer.from_colormap1d(ramp, strength=-0.0).strength == 0.0


@pytest.mark.parametrize("call, argument", [
    (lambda r: OverlayLayer.from_colormap1d("viridis"), "colormap"),
    (lambda r: OverlayLayer.from_colormap1d(r, strength="1"), "strength"),
    (lambda r: OverlayLayer.from_colormap1d(r, blend_mode=1), "blend_mode"),
    (lambda r: OverlayLayer.from_raster_rgba(np.zeros((2, 2, 4), np.float32)), "rgba"),
    (lambda r: OverlayLayer.from_raster_rgba(np.zeros((2, 8), np.uint8)), "rgba"),
    (lambda r: OverlayLayer.from_raster_rgba(b"\0" * 16), "rgba"),
])
def test_arguments_of_the_wrong_type_are_named(ramp, call, argument):
    with pytest.raises(TypeError, match=f"argument '{argument}'"):
        call(ramp)


def test_the_default_raster_layer():
    rgba = np.zeros((3, 5, 4), np.uint8)
    layer = OverlayLayer.from_raster_rgba(rgba)
    assert repr(layer) == "OverlayLayer(kind='RasterRGBA', strength=1.000, offset=0.000, blend_mode='Alpha')"
    assert (layer.kind, layer.domain, layer.colormap) == ("RasterRGBA", (0.0, 1.0), None)
    # Any strides: a transposed view is copied row by row.
    assert OverlayLayer.from_raster_rgba(np.zeros((5, 3, 4), np.uint8).transpose(1, 0, 2), strength=0.25).strength == 0.25


@pytest.mark.parametrize("rgba, strength, message", [
    # The strength is refused before the (bad) shape is looked at.
    (np.zeros((0, 5, 4), np.uint8), 1.5, "strength must be finite and in [0, 1]"),
    (np.zeros((2, 2, 4), np.uint8), math.nan, "strength must be finite and in [0, 1]"),
    (np.zeros((0, 5, 4), np.uint8), 1.0, "rgba must have nonempty shape (height, width, 4)"),
    (np.zeros((2, 2, 3), np.uint8), 1.0, "rgba must have nonempty shape (height, width, 4)"),
])
def test_raster_layer_refusals(rgba, strength, message):
    with pytest.raises(ValueError) as caught:
        OverlayLayer.from_raster_rgba(rgba, strength)
    assert str(caught.value) == message


def test_documentation_strings():
    assert OverlayLayer.__doc__ == "Overlay layer configuration used by the terrain renderer."
    assert OverlayLayer.from_colormap1d.__text_signature__ == (
        "(colormap, strength=1.0, offset=0.0, blend_mode='Alpha', domain=...)")
    assert OverlayLayer.from_colormap1d.__doc__.strip() == "Create an overlay sourced from a 1D colormap."
    assert OverlayLayer.strength.__doc__ == "Overlay strength multiplier."
    assert OverlayLayer.kind.__doc__ == "Kind of overlay source (`Colormap1D` or `RasterRGBA`)."


def test_an_instance_made_without_a_factory_refuses_to_be_read():
    # __new__ alone allocates the object but no layer in it.
    bare = OverlayLayer.__new__(OverlayLayer)
    for read in (lambda: bare.kind, lambda: bare.domain, lambda: bare.strength, lambda: bare.colormap,
                 lambda: repr(bare)):
        with pytest.raises(TypeError, match="OverlayLayer holds no layer"):
            read()
