"""The geodesy functions from Python: body constants, WGS 84 geodetic/ECEF
conversions and geodesics on the registered bodies. The solver itself is
checked against GeographicLib by the native tests; these check what the
binding adds: argument order, defaults, checks and their messages, and the
result forms."""

import inspect
import math

import pytest

import _quarvex

WGS84_F = 1 / 298.257223563


def test_docstrings_and_text_signatures():
    assert _quarvex.body_info.__doc__ == "Return the registered datum constants for Earth, Moon, or Mars."
    assert _quarvex.body_info.__text_signature__ == "(name)"
    assert str(inspect.signature(_quarvex.geodesic_direct)) == "(lat1, lon1, azi1, s12, *, body='earth')"
    assert str(inspect.signature(_quarvex.wgs84_to_ecef)) == "(lon, lat, h=0.0)"
    assert _quarvex.geodesic_inverse.__doc__.endswith(
        'Returns\n{"s12": m, "azi1": deg, "azi2": deg, "a12": deg}.')
    assert _quarvex.ecef_to_wgs84.__doc__.startswith("Geocentric ECEF metres → WGS84 geodetic (lon, lat degrees")


def test_registration_order_of_the_geodesy_functions():
    names = [n for n in _quarvex.__all__ if n in {
        "solar_position", "body_info", "geodesic_inverse", "geodesic_direct", "wgs84_to_ecef", "ecef_to_wgs84"}]
    assert names == ["solar_position", "body_info", "geodesic_inverse", "geodesic_direct", "wgs84_to_ecef",
                     "ecef_to_wgs84"]


def test_body_info_of_each_body():
    mars = _quarvex.body_info(" MARS ")
    assert list(mars) == ["name", "semi_major_m", "semi_minor_m", "flattening", "prime_meridian_w0_deg",
                          "rotation_rate_deg_per_day", "gravity_surface"]
    assert mars["name"] == "Mars"
    assert mars["semi_major_m"] == 3396190.0
    assert mars["semi_minor_m"] == pytest.approx(3376200.0, abs=1e-6)
    assert mars["gravity_surface"] == "Mars areoid"
    earth = _quarvex.body_info("earth")
    assert earth["semi_minor_m"] == 6378137.0 * (1 - WGS84_F)
    assert earth["gravity_surface"] == "EGM96"
    moon = _quarvex.body_info("Moon")
    assert (moon["flattening"], moon["gravity_surface"]) == (0.0, None)


def test_body_info_refusals():
    with pytest.raises(ValueError, match=r"^unsupported body 'venus'; expected earth, moon, or mars$"):
        _quarvex.body_info("venus")
    with pytest.raises(ValueError, match=r"^unsupported body '  Luna ';"):
        _quarvex.body_info("  Luna ")
    with pytest.raises(TypeError):
        _quarvex.body_info(3)


def test_wgs84_to_ecef_and_back():
    assert _quarvex.wgs84_to_ecef(0, 0) == (6378137.0, 0.0, 0.0)
    x, y, z = _quarvex.wgs84_to_ecef(-105.1786, 39.742476, h=1830.14)
    lon, lat, h = _quarvex.ecef_to_wgs84(x, y, z)
    assert lon == pytest.approx(-105.1786, abs=1e-12)
    assert lat == pytest.approx(39.742476, abs=1e-12)
    assert h == pytest.approx(1830.14, abs=1e-8)


@pytest.mark.parametrize("call, message", [
    (lambda: _quarvex.wgs84_to_ecef(0, 91),
     "projection domain error: geodetic input out of range: lon=0, lat=91, h=0"),
    (lambda: _quarvex.wgs84_to_ecef(1.5, float("nan"), 2),
     "projection domain error: geodetic input out of range: lon=1.5, lat=NaN, h=2"),
    (lambda: _quarvex.ecef_to_wgs84(0, float("inf"), 0),
     "projection domain error: ECEF input must be finite"),
])
def test_geocentric_refusals(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_geodesic_inverse_result():
    r = _quarvex.geodesic_inverse(40.64, -73.78, 1.36, 103.99)
    assert list(r) == ["s12", "azi1", "azi2", "a12"]
    assert r["s12"] == pytest.approx(15347512.94051, abs=5e-6)
    assert r["azi1"] == pytest.approx(3.30577348, abs=5e-9)
    assert r["azi2"] == pytest.approx(177.48784021, abs=5e-9)
    moon = _quarvex.geodesic_inverse(0, 0, 0, 90, body="moon")
    assert moon["s12"] == pytest.approx(1737400 * math.pi / 2, rel=1e-15)
    mars = _quarvex.geodesic_inverse(0, 0, 0, 90, body=" Mars")
    assert mars["s12"] == pytest.approx(3396190 * math.pi / 2, rel=1e-15)


def test_geodesic_direct_result():
    r = _quarvex.geodesic_direct(40.64, -73.78, 3.30577348, 15347512.94051)
    assert list(r) == ["lat2", "lon2", "azi2", "a12"]
    assert r["lat2"] == pytest.approx(1.36, abs=1e-7)
    assert r["lon2"] == pytest.approx(103.99, abs=1e-7)
    east = _quarvex.geodesic_direct(0, 179, 90, 222638.98158654713)
    assert east["lon2"] == pytest.approx(-179, abs=1e-9)


@pytest.mark.parametrize("call, message", [
    (lambda: _quarvex.geodesic_inverse(95, 0, 0, 0), "invalid_argument: lat1 must be in [-90, 90], got 95"),
    (lambda: _quarvex.geodesic_inverse(0, 0, -90.5, 0), "invalid_argument: lat2 must be in [-90, 90], got -90.5"),
    (lambda: _quarvex.geodesic_inverse(float("nan"), 0, 0, 0),
     "invalid_argument: lat1 must be in [-90, 90], got NaN"),
    (lambda: _quarvex.geodesic_inverse(0, float("inf"), 0, 0), "invalid_argument: longitudes must be finite"),
    (lambda: _quarvex.geodesic_inverse(0, 0, 0, 0, body="venus"),
     "unsupported body 'venus'; expected earth, moon, or mars"),
    # The latitude is checked before the body.
    (lambda: _quarvex.geodesic_direct(91, 0, 0, 1, body="venus"),
     "invalid_argument: lat1 must be in [-90, 90]; lon1/azi1/s12 must be finite"),
    (lambda: _quarvex.geodesic_direct(0, 0, 0, float("nan")),
     "invalid_argument: lat1 must be in [-90, 90]; lon1/azi1/s12 must be finite"),
    (lambda: _quarvex.geodesic_direct(0, 0, 0, 1, body="pluto"),
     "unsupported body 'pluto'; expected earth, moon, or mars"),
])
def test_geodesic_refusals(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_geodesic_argument_types():
    with pytest.raises(TypeError, match="lat2"):
        _quarvex.geodesic_inverse(0, 0, "north", 0)
    with pytest.raises(TypeError, match="body"):
        _quarvex.geodesic_direct(0, 0, 0, 1, body=None)
    with pytest.raises(TypeError):
        _quarvex.geodesic_direct(0, 0, 0, 1, "earth")  # body is keyword-only
