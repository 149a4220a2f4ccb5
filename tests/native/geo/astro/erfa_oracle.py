"""Reference values from ERFA (the IAU's SOFA routines, through Debian's
python3-erfa) for the tests of the astronomy code.

Run by the system Python:
    erfa_oracle.py REQUEST.json ANSWER.json

Every vector is handed back on the axes the engine's theories use, the mean
ecliptic and equinox of date (IAU 2006, eraEcm06), so that the tests compare
directions without a frame chain of their own. Julian Days are passed as
(jd, 0) pairs, as the engine holds them in one double.
"""
import json
import sys
import warnings

import erfa
import numpy as np

# eraPlan94's planet numbers; the Earth comes from eraEpv00 (eraPlan94 gives
# the Earth-Moon barycentre, 4700 km off the Earth).
PLAN94 = {"mercury": 1, "venus": 2, "mars": 4, "jupiter": 5, "saturn": 6}


def ecliptic_of_date(jd, p):
    return (erfa.ecm06(jd, 0.0) @ np.asarray(p)).tolist()


def heliocentric(body, jd):
    if body == "earth":
        pvh, _pvb = erfa.epv00(jd, 0.0)
        p = pvh[0]
    else:
        pv = erfa.plan94(jd, 0.0, PLAN94[body])
        p = pv[0]
    return ecliptic_of_date(jd, p)


def moon_geometry(jd):
    """Geocentric Moon (au, ecliptic of date) and its phase angle."""
    moon = np.asarray(erfa.moon98(jd, 0.0)[0])
    earth = np.asarray(erfa.epv00(jd, 0.0)[0][0])
    to_sun = -earth - moon
    cos_i = np.dot(-moon, to_sun) / (np.linalg.norm(moon) * np.linalg.norm(to_sun))
    return ecliptic_of_date(jd, moon), float(np.degrees(np.arccos(np.clip(cos_i, -1.0, 1.0))))


def utc_fields(jd_tt):
    tai1, tai2 = erfa.tttai(jd_tt, 0.0)
    utc1, utc2 = erfa.taiutc(tai1, tai2)
    y, m, d, hmsf = erfa.d2dtf("UTC", 3, utc1, utc2)
    h, mi, s, f = (int(x) for x in hmsf)
    return [int(y), int(m), int(d), h, mi, s + f / 1000.0]


def phase_event(jd_tt):
    """The instant as UTC fields (to the millisecond) with the phase angle
    ERFA gives there."""
    return {"utc": utc_fields(jd_tt), "phase_angle_deg": moon_geometry(jd_tt)[1]}


def lunations(first_jd, count):
    """TT instants of the new and full Moons (phase angle extremes) in
    `count` synodic months from `first_jd`, to a minute, as UTC fields."""
    step = 1.0 / 1440.0
    jd = first_jd + np.arange(0.0, count * 29.6, 1.0 / 24.0)
    angles = np.array([moon_geometry(j)[1] for j in jd])
    found = {"new": [], "full": []}
    for k in range(1, len(jd) - 1):
        a, b, c = angles[k - 1], angles[k], angles[k + 1]
        kind = "new" if b > a and b >= c else "full" if b < a and b <= c else None
        if kind is None:
            continue
        fine = jd[k] + np.arange(-1.0 / 24.0, 1.0 / 24.0, step)
        fine_angles = np.array([moon_geometry(j)[1] for j in fine])
        best = fine[np.argmax(fine_angles) if kind == "new" else np.argmin(fine_angles)]
        found[kind].append(phase_event(best))
    return found


def main():
    warnings.simplefilter("ignore")  # eraDat calls years past the present "dubious"
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    answer = {
        "tai_minus_utc": [erfa.dat(y, m, d, fd) for y, m, d, fd in request["tai_minus_utc"]],
        "era": [erfa.era00(jd, 0.0) for jd in request["era"]],
        "gmst": [erfa.gmst06(ut1, 0.0, tt, 0.0) for ut1, tt in request["gmst"]],
        "obliquity": [erfa.obl06(jd, 0.0) for jd in request["obliquity"]],
        "precession": [erfa.fw2m(*erfa.pfw06(jd, 0.0)).tolist() for jd in request["precession"]],
        "nutation": [list(erfa.nut80(jd, 0.0)) for jd in request["nutation"]],
        "moon": [moon_geometry(jd)[0] for jd in request["moon"]],
        "moon_phase": [phase_event(jd) for jd in request["moon_phase"]],
        "planets": [heliocentric(body, jd) for body, jd in request["planets"]],
        "lunations": lunations(*request["lunations"]),
    }
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(answer, f)


if __name__ == "__main__":
    main()
