"""solar_position from Python: the published reference case, the argument
forms and the refusals, which are the solar position's own messages."""

import inspect

import pytest

import _quarvex

# The published reference case of the solar position algorithm.
REFERENCE = dict(utc=(2003, 10, 17, 12, 30, 30), lat=39.742476, lon=-105.1786, elev_m=1830.14,
                 tz_offset_hours=-7.0, delta_t_seconds=67.0, pressure_mbar=820.0, temperature_c=11.0)


def test_reference_case():
    r = _quarvex.solar_position(**REFERENCE)
    assert list(r) == ["zenith_deg", "azimuth_deg", "apparent_elevation_deg", "true_elevation_deg",
                       "distance_au", "equation_of_time_min"]
    assert r["zenith_deg"] == pytest.approx(50.11162, abs=5e-6)
    assert r["azimuth_deg"] == pytest.approx(194.34024, abs=5e-6)
    assert r["true_elevation_deg"] == pytest.approx(39.87205, abs=5e-6)
    assert r["apparent_elevation_deg"] == pytest.approx(90 - r["zenith_deg"], abs=1e-12)
    assert r["distance_au"] == pytest.approx(0.9965423, abs=5e-8)
    assert r["equation_of_time_min"] == pytest.approx(14.64151, abs=5e-6)


def test_signature_and_defaults():
    assert str(inspect.signature(_quarvex.solar_position)) == (
        "(utc, lat, lon, elev_m=0.0, *, tz_offset_hours=0.0, delta_t_seconds=69.0, pressure_mbar=1013.25, "
        "temperature_c=15.0)")
    assert _quarvex.solar_position.__doc__ == "NREL SPA topocentric solar vector."
    utc = (2024, 6, 21, 18, 0, 0.0)
    assert _quarvex.solar_position(utc, 45.0, 10.0) == _quarvex.solar_position(
        utc, 45.0, 10.0, 0.0, tz_offset_hours=0.0, delta_t_seconds=69.0, pressure_mbar=1013.25, temperature_c=15.0)
    # Positional arguments stop at elev_m.
    with pytest.raises(TypeError):
        _quarvex.solar_position(utc, 45.0, 10.0, 0.0, 1.0)


@pytest.mark.parametrize("utc", [
    [2003, 10, 17, 12, 30, 30],
    (2003, 10, 17, 12, 30),
    (2003, 10, 17, 12, 30, 30, 0),
    (2003.0, 10, 17, 12, 30, 30),
    (2003, -1, 17, 12, 30, 30),
    (2 ** 31, 10, 17, 12, 30, 30),
    (2003, 10, 17, 12, 30, "30"),
    "2003-10-17T12:30:30",
])
def test_utc_must_be_a_six_tuple(utc):
    with pytest.raises(ValueError) as raised:
        _quarvex.solar_position(utc, 0.0, 0.0)
    assert str(raised.value) == "utc must be (year, month, day, hour, minute, second)"


@pytest.mark.parametrize("kwargs, message", [
    (dict(lat=91.0), "latitude must be finite and in [-90, 90]"),
    (dict(utc=(2003, 2, 29, 0, 0, 0)), "invalid civil date/time"),
    (dict(utc=(2003, 10, 17, 12, 30, 60)), "invalid civil date/time"),
])
def test_the_solar_position_messages_pass_unchanged(kwargs, message):
    with pytest.raises(ValueError) as raised:
        _quarvex.solar_position(**{**REFERENCE, **kwargs})
    assert str(raised.value) == message
