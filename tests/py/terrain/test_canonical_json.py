"""Canonical JSON of terrain settings: equal settings give equal bytes, and
values JSON cannot hold exactly are refused with the caller's context;
overlay layers are written as what the terrain draws from them."""

import dataclasses
import enum
import math

import numpy as np
import pytest

import _quarvex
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


@dataclasses.dataclass
class WithOverlays:
    overlays: list


def raster(cells, strength=1.0):
    return _quarvex.OverlayLayer.from_raster_rgba(np.array(cells, np.uint8), strength=strength)


def ramp(colour, blend_mode="Alpha", offset=0.0):
    stops = _quarvex.Colormap1D.from_stops([(0.0, colour), (1.0, colour)], (0.0, 1.0))
    return _quarvex.OverlayLayer.from_colormap1d(stops, blend_mode=blend_mode, offset=offset)


CELLS = [[(10, 20, 30, 255), (40, 50, 60, 255)]]
OTHER_CELLS = [[(10, 20, 30, 255), (40, 50, 61, 255)]]


def overlay_json(layers):
    # As the pass cache writes settings: through dataclasses.asdict, which
    # copies every field deeply.
    return canonical_json_bytes(dataclasses.asdict(WithOverlays(layers)), error_context="ctx")


def test_overlay_layers_are_written_as_what_the_terrain_draws_from_them():
    written = overlay_json([raster(CELLS, 0.5)])
    assert written.startswith(b'{"overlays":[{"blend_mode":"Alpha","domain":[0.0,1.0],"kind":"RasterRGBA",'
                              b'"offset":0.0,"strength":0.5,"texels_sha256":"')
    # Layers made apart from equal content key alike.
    assert written == overlay_json([raster(CELLS, 0.5)])
    assert overlay_json([ramp("#102030")]) == overlay_json([ramp("#102030")])


@pytest.mark.parametrize("a, b", [
    (lambda: [raster(CELLS)], lambda: [raster(OTHER_CELLS)]),             # one channel of one cell
    (lambda: [raster(CELLS)], lambda: [raster(CELLS, 0.5)]),              # strength
    (lambda: [raster(CELLS)], lambda: [raster([CELLS[0][::-1]])]),                # cell order
    (lambda: [ramp("#102030")], lambda: [ramp("#102031")]),               # the ramp's colours
    (lambda: [ramp("#102030")], lambda: [ramp("#102030", "Multiply")]),   # blend mode
    (lambda: [ramp("#102030")], lambda: [ramp("#102030", offset=0.5)]),   # offset
    (lambda: [ramp("#102030"), raster(CELLS)], lambda: [raster(CELLS), ramp("#102030")]),  # order
])
def test_overlay_layers_that_draw_differently_are_written_differently(a, b):
    assert overlay_json(a()) != overlay_json(b())
