"""The night-sky overlay's reference render from Python: the Frame it returns,
what its certificate says, and a refused size, which publishes nothing.
(Pixel predictions are in the native tests, beside the projection.)"""

import inspect

import numpy as np
import pytest

import _quarvex
from quarvex.diagnostics import render_certificate

MAUNA_KEA = (19.8207, -155.4681, 4205.0)
MODEL_NOTES = {
    "astro.twilight": "RADAZO civil-to-astronomical smoothstep; solar altitude -4 to -18 degrees; "
                      "rendering visibility model",
    "astro.moonlight": "Krisciunas and Schaefer 1991 phase and extinction; 0.172 mag per airmass; 0.25 lux "
                       "pre-extinction reference; live terrain term normalized by the modeled zenith full Moon "
                       "after extinction (not applied to this sky-only golden)",
    "astro.star_photometry": "catalogue magnitude-to-irradiance ratio; resolution-invariant pixel-integrated tent "
                             "splat in linear HDR; exposure 0.20; one Reinhard plus sRGB display resolve; "
                             "no visibility floor",
    "astro.planet_display": "artistic fixed display intensities; no physical planetary photometry claim",
}
SIZE_ERROR = "Render error: night-sky dimensions must be within 1..=4096"


@pytest.fixture(scope="module")
def golden():
    """The golden frame and its certificate report, made once."""
    frame = _quarvex._astro_night_golden_frame(certificate=True)
    return frame, render_certificate().report


def test_the_golden_frame_is_a_768_by_512_rgba8_frame(golden):
    frame, _ = golden
    pixels = frame.to_numpy()
    assert pixels.shape == (512, 768, 4) and pixels.dtype == np.uint8
    assert (pixels[..., 3] == 255).all()
    # A dark sky with some bright points in it.
    assert np.median(pixels[..., :3]) < 30
    assert pixels[..., :3].max() > 150


def test_the_certificate_names_the_passes_the_shaders_and_the_models(golden):
    _, report = golden
    assert [(p["label"], p["draw_calls"]) for p in report["passes"]] == [("astro.night.overlay", 1),
                                                                          ("astro.night.resolve", 1)]
    assert {"astro.night.shader", "astro.night.resolve.shader"} <= set(report["engine"]["wgsl_module_hashes"])
    assert {key: report["models"][key] for key in MODEL_NOTES} == MODEL_NOTES


@pytest.mark.parametrize("size", [{"width": 0}, {"width": 4097}, {"height": 0}, {"height": 4097}])
def test_a_size_outside_1_to_4096_is_refused_and_publishes_nothing(size):
    before = _quarvex.sky_set_observation(2025, 3, 1, 0, 0, 0.0, *MAUNA_KEA)["revision"]
    with pytest.raises(RuntimeError) as refused:
        _quarvex._astro_night_golden_frame(**size)
    assert str(refused.value) == SIZE_ERROR
    # Publishing takes the next revision: none was taken by the refused call.
    assert _quarvex.sky_set_observation(2025, 3, 1, 0, 0, 0.0, *MAUNA_KEA)["revision"] == before + 1


def test_arguments_are_unsigned_32_bit_integers_named_in_errors():
    with pytest.raises(TypeError, match="width"):
        _quarvex._astro_night_golden_frame(width="wide")
    with pytest.raises((TypeError, OverflowError, ValueError), match="height"):
        _quarvex._astro_night_golden_frame(height=-1)


def test_the_docstring_is_only_the_signature():
    assert inspect.getdoc(_quarvex._astro_night_golden_frame) in (None, "")
