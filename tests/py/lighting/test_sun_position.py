"""The lighting sun from Python: sun_position (a UTC date-time text),
sun_position_utc (separate fields) and the SunPosition value they return."""

import inspect
import math

import numpy as np
import pytest

import _quarvex

# Golden, Colorado.
LAT, LON = 39.742476, -105.1786


def fields_of(position):
    return (position.azimuth, position.elevation)


@pytest.mark.parametrize("text, fields", [
    ("2024-06-21T12:00:00Z", (2024, 6, 21, 12, 0, 0)),
    ("2024-06-21T12:00", (2024, 6, 21, 12, 0, 0)),
    ("2024-06-21T12:00:30.750", (2024, 6, 21, 12, 0, 30)),
    ("2024-6-21T7:5", (2024, 6, 21, 7, 5, 0)),
    ("2024-06-21T12:00:30z", (2024, 6, 21, 12, 0, 30)),
])
def test_text_forms_name_the_same_instant_as_the_fields(text, fields):
    assert fields_of(_quarvex.sun_position(LAT, LON, text)) == \
        fields_of(_quarvex.sun_position_utc(LAT, LON, *fields))


def test_seconds_count():
    # Thirty seconds move the Sun by about an eighth of a degree of hour angle.
    at_zero = _quarvex.sun_position(LAT, LON, "2024-06-21T18:00:00")
    at_thirty = _quarvex.sun_position(LAT, LON, "2024-06-21T18:00:30.750")
    assert at_thirty.azimuth != at_zero.azimuth
    assert fields_of(at_thirty) == fields_of(_quarvex.sun_position_utc(LAT, LON, 2024, 6, 21, 18, 0, second=30))


@pytest.mark.parametrize("text, message", [
    ("2024-06-21 12:00", "Invalid datetime format: expected 'YYYY-MM-DDTHH:MM:SS', got '2024-06-21 12:00'"),
    ("2024-06T12:00", "Invalid date format: expected 'YYYY-MM-DD', got '2024-06'"),
    ("2024-06-21T12Z", "Invalid time format: expected 'HH:MM' or 'HH:MM:SS', got '12'"),
    ("24x-06-21T12:00", "Invalid year: 24x"),
    ("2024-June-21T12:00", "Invalid month: June"),
    ("2024-06-21T12:00:3x", "Invalid second: 3x"),
    ("2024-02-31T12:00", "Day must be 1-29, got 31"),
    ("2024-13-01T12:00", "Month must be 1-12, got 13"),
    ("2024-06-21T24:00", "Hour must be 0-23, got 24"),
    ("2024-06-21T12:60", "Minute must be 0-59, got 60"),
    ("2024-06-21T12:00:61", "Second must be 0-59, got 61"),
])
def test_text_refusals(text, message):
    with pytest.raises(ValueError) as info:
        _quarvex.sun_position(LAT, LON, text)
    assert str(info.value) == message


@pytest.mark.parametrize("fields, message", [
    ((2024, 13, 1, 12, 0), "Month must be 1-12, got 13"),
    ((2024, 0, 1, 12, 0), "Month must be 1-12, got 0"),
    ((2023, 2, 29, 12, 0), "Day must be 1-28, got 29"),
    ((2024, 6, 21, 24, 0), "Hour must be 0-23, got 24"),
    ((2024, 6, 21, 12, 60), "Minute must be 0-59, got 60"),
    ((2024, 6, 21, 12, 0, 60), "Second must be 0-59, got 60"),
])
def test_field_refusals(fields, message):
    with pytest.raises(ValueError) as info:
        _quarvex.sun_position_utc(LAT, LON, *fields)
    assert str(info.value) == message


@pytest.mark.parametrize("call, error, name", [
    (lambda: _quarvex.sun_position("39.7", LON, "2024-06-21T12:00"), TypeError, "latitude"),
    (lambda: _quarvex.sun_position(LAT, LON, b"2024-06-21T12:00"), TypeError, "datetime_utc"),
    (lambda: _quarvex.sun_position_utc(LAT, LON, 2024.0, 6, 21, 12, 0), TypeError, "year"),
    (lambda: _quarvex.sun_position_utc(LAT, LON, 2**31, 6, 21, 12, 0), OverflowError, "year"),
    (lambda: _quarvex.sun_position_utc(LAT, LON, 2024, -1, 21, 12, 0), OverflowError, "month"),
    (lambda: _quarvex.sun_position_utc(LAT, LON, 2024, 6, 21, 12, 0, second=2**32), OverflowError, "second"),
])
def test_argument_conversion_errors_name_the_argument(call, error, name):
    with pytest.raises(error, match=f"'{name}'"):
        call()


def test_any_number_is_a_place():
    assert fields_of(_quarvex.sun_position_utc(40, -105, 2024, 6, 21, 18, 0)) == \
        fields_of(_quarvex.sun_position_utc(np.float32(40.0), -105.0, 2024, 6, 21, 18, 0))


def test_latitude_beyond_the_pole_is_the_pole():
    assert fields_of(_quarvex.sun_position_utc(95.0, 10.0, 2024, 6, 21, 12, 0)) == \
        fields_of(_quarvex.sun_position_utc(90.0, 10.0, 2024, 6, 21, 12, 0))


def test_repr_and_daytime():
    # A place where the Sun culminates in the south at 45.5 degrees at noon UTC.
    sun = _quarvex.sun_position_utc(67.94, 0.4785, 2024, 6, 21, 12, 0)
    assert repr(sun) == "SunPosition(azimuth=180.00°, elevation=45.50°)"
    assert sun.is_daytime() is True
    night = _quarvex.sun_position(LAT, LON, "2024-06-21T08:00")
    assert night.elevation < 0 and night.is_daytime() is False
    assert repr(night) == f"SunPosition(azimuth={night.azimuth:.2f}°, elevation={night.elevation:.2f}°)"


def test_attributes_are_read_only_and_there_is_no_constructor():
    sun = _quarvex.sun_position(LAT, LON, "2024-06-21T18:00")
    assert 0.0 <= sun.azimuth < 360.0 and -90.0 <= sun.elevation <= 90.0
    with pytest.raises(AttributeError):
        sun.azimuth = 1.0
    with pytest.raises(TypeError):
        _quarvex.SunPosition()


def test_directions_are_rounded_through_single_precision():
    sun = _quarvex.sun_position(LAT, LON, "2024-06-21T18:00")
    a, e = math.radians(sun.azimuth), math.radians(sun.elevation)
    exact = (math.sin(a) * math.cos(e), math.sin(e), math.cos(a) * math.cos(e))
    scene = sun.to_scene_direction()
    direction = sun.to_direction()
    assert all(type(c) is float for c in scene + direction)
    assert scene == tuple(float(np.float32(c)) for c in exact)
    assert direction == tuple(float(np.float32(c)) for c in (-exact[0], exact[1], -exact[2]))
    assert scene != exact
    assert math.isclose(math.hypot(*scene), 1.0, abs_tol=1e-6)
    # Towards the Sun: up in daylight and, before local noon (18:00 UTC is about
    # 11:00 local solar time here), east: +X in the scene frame, -X in the other.
    assert scene[1] > 0 and scene[0] > 0 and direction[0] < 0


def test_surface_signatures_and_documentation():
    assert str(inspect.signature(_quarvex.sun_position)) == "(latitude, longitude, datetime_utc)"
    assert str(inspect.signature(_quarvex.sun_position_utc)) == \
        "(latitude, longitude, year, month, day, hour, minute, second=0)"
    assert _quarvex.sun_position.__doc__ is None
    assert _quarvex.sun_position_utc.__doc__ is None
    cls = _quarvex.SunPosition
    assert cls.__doc__ is None
    assert cls.is_daytime.__text_signature__ == "($self)"
    assert cls.is_daytime.__doc__ is None
    assert cls.to_direction.__text_signature__ == "($self)"
    assert cls.to_direction.__doc__ == (
        "Normalized direction vector (Y-up, azimuth 0 = north maps to -Z).\n"
        "For `MapScene`/`LightingPreset` `sun_direction` use\n"
        "`to_scene_direction()` instead, which matches the +Z north convention.")
    assert cls.to_scene_direction.__text_signature__ == "($self)"
    assert cls.to_scene_direction.__doc__ == (
        "Direction toward the sun in the MapScene `sun_direction` convention\n"
        "(azimuth 0 = north maps to +Z, azimuth 90 = east maps to +X). Feed the\n"
        "result directly to `LightingPreset(sun_direction=...)`; no axis\n"
        "negation is needed, unlike `to_direction()`.")


def test_registered_in_the_module_order():
    names = list(_quarvex.__all__)
    assert names.index("sun_position_utc") == names.index("sun_position") + 1
    assert names.index("sun_position") < names.index("SunPosition")
