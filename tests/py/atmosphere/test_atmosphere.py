import copy
import inspect
import math

import numpy as np
import pytest

import _quarvex
from _quarvex import (
    AtmosphereLutHandle,
    atmosphere_bake_luts,
    atmosphere_generate_environment,
    atmosphere_reference_aerial,
    atmosphere_spectral_to_linear_rgb,
)

PREFIX = "invalid atmosphere configuration: "


def test_function_signatures_and_docs():
    assert str(inspect.signature(atmosphere_bake_luts)) == (
        "(turbidity=2.0, ozone_du=300.0, mie_g=0.8, ground_albedo=0.3, scattering_orders=4)")
    assert atmosphere_bake_luts.__doc__ == "Resolve a shipped VODUZA LUT or run the feature-gated offline bake."
    assert str(inspect.signature(atmosphere_reference_aerial)) == (
        "(surface_rgb, observer_altitude_m, distance_m, view_dir, sun_dir, turbidity=2.0, ozone_du=300.0, "
        "mie_g=0.8, ground_albedo=0.3)")
    assert atmosphere_reference_aerial.__doc__ == (
        "Evaluate the CPU spectral aerial-transport diagnostic at one ray state.")
    assert str(inspect.signature(atmosphere_generate_environment)) == (
        "(width, height, sun_elevation_deg, turbidity=2.0, ozone_du=300.0, mie_g=0.8, ground_albedo=0.3, "
        "mode='lut')")
    assert atmosphere_generate_environment.__doc__ == (
        "Generate a small equirectangular VODUZA validation environment.\n\n"
        "Outside RERORU's render-certificate scope: this is a CPU diagnostic and\n"
        "golden-fixture generator, not an input to the hard DEZIRUDUDU closure and\n"
        "not a product render entry point. It neither submits GPU work nor claims\n"
        "render provenance.")
    assert str(inspect.signature(atmosphere_spectral_to_linear_rgb)) == "(samples)"
    assert atmosphere_spectral_to_linear_rgb.__doc__ == "Convert the complete VODUZA wavelength basis to linear sRGB."


# ---- atmosphere_bake_luts -----------------------------------------------------

def test_default_bake_is_served_from_the_bank():
    handle = atmosphere_bake_luts()
    assert isinstance(handle, AtmosphereLutHandle)
    assert handle.precomputed is True
    assert handle["precomputed_turbidity_bracket"] == [1.0, 2.0]
    assert handle.turbidity == 2.0
    assert handle.scattering_orders == 4
    assert repr(handle) == (
        "AtmosphereLutHandle(turbidity=2, ozone_du=300, mie_g=0.8, ground_albedo=0.3, precomputed=true, "
        f"sha256='{handle.deterministic_sha256}')")
    # The same configuration gives the same tables and digest every time.
    assert atmosphere_bake_luts(2, 300, 0.8, 0.3, 4).deterministic_sha256 == handle.deterministic_sha256


def test_bank_entries_and_interpolation():
    clear = atmosphere_bake_luts(turbidity=1.0)
    up = clear["transmittance_rgba"][31 * 4:32 * 4]
    assert up == pytest.approx([0.919, 0.877, 0.766, 0.860], abs=1e-3)
    assert clear["transmittance_rgba"][:4].tolist() == [1.0, 1.0, 1.0, 1.0]
    assert clear["order_deltas"] == pytest.approx([0.0124, 0.00252, 0.00080, 0.000296], rel=5e-3)

    two = atmosphere_bake_luts(turbidity=2.0)
    four = atmosphere_bake_luts(turbidity=4.0)
    three = atmosphere_bake_luts(turbidity=3.0)
    assert three["precomputed_turbidity_bracket"] == [2.0, 4.0]
    assert three["order_deltas"] == pytest.approx(
        [(a + b) / 2 for a, b in zip(two["order_deltas"], four["order_deltas"])], rel=1e-6)
    expected = (two["multiple_scattering_rgba"] + (four["multiple_scattering_rgba"] - two["multiple_scattering_rgba"])
                * np.float32(0.5)).astype(np.float16).astype(np.float32)
    np.testing.assert_array_equal(three["multiple_scattering_rgba"], expected)


@pytest.mark.parametrize("kwargs, message", [
    ({"turbidity": 10.5}, PREFIX + "turbidity must be in [1, 10]"),
    ({"scattering_orders": 1}, PREFIX + "scattering_orders must be in [2, 8]"),
    ({"mie_g": float("nan")}, PREFIX + "all scalar parameters must be finite"),
    ({"ozone_du": 1e300}, PREFIX + "all scalar parameters must be finite"),
])
def test_bake_refuses_invalid_configurations(kwargs, message):
    with pytest.raises(ValueError) as info:
        atmosphere_bake_luts(**kwargs)
    assert str(info.value) == message


def test_bake_argument_conversion():
    with pytest.raises(TypeError, match="turbidity"):
        atmosphere_bake_luts("2")
    with pytest.raises(OverflowError):
        atmosphere_bake_luts(scattering_orders=-1)
    with pytest.raises(TypeError):
        atmosphere_bake_luts(scattering_orders=4.0)


# ---- AtmosphereLutHandle -------------------------------------------------------

KEYS = [
    "turbidity", "ozone_du", "mie_g", "ground_albedo", "scattering_orders", "wavelength_count", "wavelengths_nm",
    "storage_format", "scattering_lut_semantics", "aerial_lut_semantics", "precomputed",
    "precomputed_turbidity_bracket", "dimensions", "byte_size", "deterministic_sha256", "order_deltas",
    "transmittance_rgba", "single_scattering_rgba", "multiple_scattering_rgba", "aerial_perspective_rgba",
]


@pytest.fixture(scope="module")
def handle():
    return atmosphere_bake_luts(turbidity=5.0)


def test_handle_is_a_twenty_key_mapping(handle):
    assert len(handle) == 20
    assert handle.keys() == KEYS
    assert list(handle.as_dict()) == KEYS
    assert "turbidity" in handle
    assert "Turbidity" not in handle
    assert b"turbidity" not in handle
    assert 3 not in handle
    with pytest.raises(KeyError) as info:
        handle["Turbidity"]
    assert info.value.args == ("Turbidity",)
    with pytest.raises(TypeError, match="key"):
        handle[0]


def test_handle_values(handle):
    assert handle["wavelength_count"] == 11
    assert handle["wavelengths_nm"] == [380.0 + 40.0 * i for i in range(11)]
    assert handle["storage_format"] == "rgba16float"
    assert handle["scattering_lut_semantics"] == "accumulated-single-plus-higher-orders-density-height-u-squared"
    assert handle["aerial_lut_semantics"] == handle.aerial_lut_semantics == "rgb-zero-alpha-mean-segment-transmittance"
    assert handle["precomputed_turbidity_bracket"] == [4.0, 8.0]
    assert handle["mie_g"] == pytest.approx(0.8) and isinstance(handle["mie_g"], float)
    assert handle["dimensions"] == {
        "transmittance": [32, 8, 1],
        "single_scattering": [17, 17, 128],
        "multiple_scattering": [17, 17, 128],
        "aerial_perspective": [8, 8, 8],
    }
    arrays = [handle[k] for k in KEYS[16:]]
    assert [a.shape for a in arrays] == [(1024,), (147968,), (147968,), (2048,)]
    assert all(a.dtype == np.float32 for a in arrays)
    assert handle.byte_size == handle["byte_size"] == 2 * sum(a.size for a in arrays) == 598016
    assert len(handle.deterministic_sha256) == 64 and int(handle.deterministic_sha256, 16) >= 0
    aerial = handle["aerial_perspective_rgba"].reshape(-1, 4)
    assert not aerial[:, :3].any() and aerial[:, 3].min() > 0.0 and aerial[:, 3].max() == 1.0


def test_handle_arrays_are_new_copies(handle):
    first = handle["transmittance_rgba"]
    second = handle["transmittance_rgba"]
    assert first is not second
    first[:] = -1.0
    np.testing.assert_array_equal(second, handle["transmittance_rgba"])
    assert handle["transmittance_rgba"].min() >= 0.0


def test_handle_copies_share_the_tables(handle):
    for other in (copy.copy(handle), copy.deepcopy(handle)):
        assert other is not handle
        assert other.deterministic_sha256 == handle.deterministic_sha256
        np.testing.assert_array_equal(other["single_scattering_rgba"], handle["single_scattering_rgba"])


def test_handle_class_surface():
    with pytest.raises(RuntimeError) as info:
        AtmosphereLutHandle()
    assert str(info.value) == "AtmosphereLutHandle objects are returned by atmosphere_bake_luts()"
    with pytest.raises(TypeError):
        AtmosphereLutHandle(1)
    assert AtmosphereLutHandle.__doc__.endswith("Immutable native handoff for an exact tracked VODUZA LUT payload.")
    assert AtmosphereLutHandle.aerial_lut_semantics.__doc__ == (
        "Optional froxel semantics: RGB is zero; alpha is mean segment T.")
    assert AtmosphereLutHandle.keys.__text_signature__ == "($self)"
    assert AtmosphereLutHandle.__deepcopy__.__text_signature__ == "($self, _memo)"
    with pytest.raises(AttributeError):
        atmosphere_bake_luts().turbidity = 3.0
    with pytest.raises(TypeError):
        class Derived(AtmosphereLutHandle):
            pass


# ---- atmosphere_reference_aerial -------------------------------------------------

def test_reference_aerial_zero_path_is_the_surface():
    rgb = atmosphere_reference_aerial((0.2, 0.3, 0.4), 0.0, 0.0, (0, 0, 1), (0, 1, 0))
    assert rgb == pytest.approx((0.2, 0.3, 0.4), rel=1e-6)
    assert isinstance(rgb, tuple) and len(rgb) == 3


def test_reference_aerial_haze_grows_with_distance():
    near = atmosphere_reference_aerial((0, 0, 0), 0.0, 1000.0, (0, 0, 1), (0, 0.5, 0.8))
    far = atmosphere_reference_aerial((0, 0, 0), 0.0, 20000.0, (0, 0, 1), (0, 0.5, 0.8), turbidity=4.0)
    assert all(f > n > 0 for n, f in zip(near, far))


@pytest.mark.parametrize("args, message", [
    (((0.2, 0.3, 0.4), 100001.0, 0.0, (0, 0, 1), (0, 1, 0)),
     PREFIX + "observer altitude must be in [0, 100000] metres"),
    (((0.2, -0.1, 0.4), 0.0, 0.0, (0, 0, 1), (0, 1, 0)),
     PREFIX + "surface RGB and aerial distance must be finite and nonnegative"),
    (((0.2, 0.3, 0.4), 0.0, -1.0, (0, 0, 1), (0, 1, 0)),
     PREFIX + "surface RGB and aerial distance must be finite and nonnegative"),
    (((0.2, 0.3, 0.4), 0.0, 0.0, (0, 0, 0), (0, 1, 0)),
     PREFIX + "direction vectors must be finite and non-zero"),
])
def test_reference_aerial_refusals(args, message):
    with pytest.raises(ValueError) as info:
        atmosphere_reference_aerial(*args)
    assert str(info.value) == message


def test_reference_aerial_takes_tuples_of_three():
    with pytest.raises(TypeError, match="surface_rgb"):
        atmosphere_reference_aerial([0.2, 0.3, 0.4], 0.0, 0.0, (0, 0, 1), (0, 1, 0))
    with pytest.raises(ValueError) as info:
        atmosphere_reference_aerial((0.2, 0.3, 0.4), 0.0, 0.0, (0, 1), (0, 1, 0))
    assert str(info.value) == "argument 'view_dir': expected a sequence of length 3 (got 2)"


# ---- atmosphere_generate_environment ----------------------------------------------

def test_environment_from_the_tables_at_full_size():
    env = atmosphere_generate_environment(2048, 1024, 30.0)
    assert list(env) == ["width", "height", "mode", "linear_hdr", "rgb_linear"]
    assert (env["width"], env["height"], env["mode"], env["linear_hdr"]) == (2048, 1024, "lut", True)
    rgb = env["rgb_linear"]
    assert rgb.shape == (1024, 2048, 3) and rgb.dtype == np.float32
    assert np.isfinite(rgb).all()
    # The sun is at azimuth 0, the centre column: brighter than the opposite edge.
    assert rgb[300, 1024].sum() > rgb[300, 0].sum()


def test_environment_modes_and_the_bank():
    ref = atmosphere_generate_environment(16, 8, 10.0, ozone_du=310.0, mode="reference")
    assert ref["mode"] == "reference" and ref["rgb_linear"].shape == (8, 16, 3)
    assert ref["rgb_linear"].min() >= 0.0
    with pytest.raises(RuntimeError) as info:
        atmosphere_generate_environment(16, 8, 10.0, ozone_du=310.0)
    assert str(info.value) == "precomputed atmosphere bank does not support ozone_du=310; shipped value is 300"


@pytest.mark.parametrize("args, kwargs, message", [
    ((1, 4, 10.0), {}, "VODUZA environment dimensions must be 2..2048 by 2..1024"),
    ((16, 1025, 10.0), {"turbidity": 11.0}, "VODUZA environment dimensions must be 2..2048 by 2..1024"),
    ((16, 8, 10.0), {"turbidity": 11.0}, PREFIX + "turbidity must be in [1, 10]"),
    ((16, 8, 90.5), {"mode": "LUT"}, "sun_elevation_deg must be finite and in [-90, 90]"),
    ((16, 8, 10.0), {"mode": "LUT"}, "mode must be 'lut' or 'reference'"),
])
def test_environment_refusals(args, kwargs, message):
    with pytest.raises(ValueError) as info:
        atmosphere_generate_environment(*args, **kwargs)
    assert str(info.value) == message


# ---- atmosphere_spectral_to_linear_rgb ----------------------------------------------

def test_spectral_to_linear_rgb():
    assert atmosphere_spectral_to_linear_rgb([1.0] * 11) == pytest.approx((1.0, 1.0, 1.0), abs=2e-7)
    assert atmosphere_spectral_to_linear_rgb(tuple(range(11))) == atmosphere_spectral_to_linear_rgb(
        [float(i) for i in range(11)])
    assert atmosphere_spectral_to_linear_rgb([0.0] * 11) == (0.0, 0.0, 0.0)
    # Not clamped: a violet-only spectrum is out of gamut.
    assert min(atmosphere_spectral_to_linear_rgb([0.0, 1.0] + [0.0] * 9)) < 0.0


@pytest.mark.parametrize("samples, error, message", [
    ([1.0] * 10, ValueError, "VODUZA requires exactly 11 wavelength samples, got 10"),
    ([1.0] * 10 + [math.inf], ValueError, "VODUZA wavelength samples must all be finite"),
    ("abcdefghijk", TypeError, None),
])
def test_spectral_to_linear_rgb_refusals(samples, error, message):
    with pytest.raises(error) as info:
        atmosphere_spectral_to_linear_rgb(samples)
    if message:
        assert str(info.value) == message


def test_registered_in_the_module():
    for name in ("atmosphere_bake_luts", "atmosphere_reference_aerial", "atmosphere_generate_environment",
                 "atmosphere_spectral_to_linear_rgb", "AtmosphereLutHandle"):
        assert name in _quarvex.__all__
    assert AtmosphereLutHandle.__module__ == "quarvex._quarvex"
