"""Publishing a sky observation from Python: sky_set_observation computes the
snapshot the viewer and the night-sky overlay draw, publishes it, and
returns a summary of it."""

import math

import pytest

import _quarvex
from helpers import run_python

MAUNA_KEA = (19.8207, -155.4681, 4205.0)
WHEN = (2026, 12, 27, 14, 0, 0.0)
BODIES = ("sun", "moon", "mercury", "venus", "mars", "jupiter", "saturn")


def test_the_summary_of_a_snapshot():
    summary = _quarvex.sky_set_observation(*WHEN, *MAUNA_KEA)
    assert list(summary) == ["revision", "star_count", *BODIES, "moon_phase"]
    assert isinstance(summary["revision"], int) and summary["revision"] >= 1
    assert summary["star_count"] == 9096
    # The bodies' geometric places, as astro_body_position gives them.
    for body in BODIES:
        assert summary[body] == _quarvex.astro_body_position(body, *WHEN, *MAUNA_KEA, refraction=False), body
    assert summary["moon_phase"] == _quarvex.astro_moon_phase(*WHEN)


def test_each_published_snapshot_takes_the_next_revision():
    first = _quarvex.sky_set_observation(2031, 1, 1, 0, 0, 0.0, 52.3676, 4.9041)
    second = _quarvex.sky_set_observation(year=2031, month=1, day=1, hour=1, minute=0, second=0,
                                          latitude_deg=52.3676, longitude_deg=4.9041, height_m=0.0)
    assert second["revision"] == first["revision"] + 1
    # A call refused at its arguments computes nothing and takes no revision.
    with pytest.raises(ValueError, match=r"^invalid WGS84 observer coordinates$"):
        _quarvex.sky_set_observation(2031, 1, 1, 2, 0, 0.0, 52.3676, 4.9041, math.nan)
    with pytest.raises(ValueError, match=r"^invalid UTC date/time$"):
        _quarvex.sky_set_observation(2031, 13, 1, 2, 0, 0.0, 52.3676, 4.9041)
    with pytest.raises(OverflowError, match="month"):
        _quarvex.sky_set_observation(2031, 256, 1, 2, 0, 0.0, 52.3676, 4.9041)
    third = _quarvex.sky_set_observation(2031, 1, 1, 2, 0, 0.0, 52.3676, 4.9041)
    assert third["revision"] == second["revision"] + 1


def test_the_first_snapshots_of_a_process_are_one_and_two():
    result = run_python("""
        import _quarvex
        print(_quarvex.sky_set_observation(2026, 7, 26, 22, 0, 0.0, 52.3676, 4.9041)["revision"])
        try:
            _quarvex.sky_set_observation(2026, 2, 30, 22, 0, 0.0, 52.3676, 4.9041)
        except ValueError as e:
            print(e)
        print(_quarvex.sky_set_observation(2026, 7, 26, 23, 0, 0.0, 52.3676, 4.9041)["revision"])
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:3] == ["1", "invalid UTC date/time", "2"]
