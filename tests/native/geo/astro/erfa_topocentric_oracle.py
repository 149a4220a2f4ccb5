"""Topocentric places of the Sun, Moon and planets from ERFA (the IAU's SOFA
routines, through Debian's python3-erfa), for the tests of the engine's
apparent positions; and GMST by the IAU 1982 model.

Run by the system Python:
    erfa_topocentric_oracle.py REQUEST.json ANSWER.json

Each case gives a body, UTC fields, an observer (latitude, longitude in
degrees, height in metres) and ΔT in seconds, the same ΔT the engine uses,
so that the comparison is about positions, not about the Earth's rotation
data. The chain is the textbook one, built from ERFA's own pieces, none of
them the engine's:

- barycentric positions: eraEpv00 (Earth, Sun), eraPlan94 (planets),
  eraMoon98 (Moon, geocentric);
- the observer on the WGS 84 ellipsoid (eraGd2gc) turned into the GCRS with
  the full IAU 2006/2000A celestial-to-terrestrial matrix (eraC2t06a, no
  polar motion);
- light time iterated from the observer to the body, then the aberration of
  the observer's barycentric motion (eraAb);
- back into the terrestrial frame and to azimuth and altitude (eraHd2ae),
  without refraction.
"""
import json
import math
import sys
import warnings

import erfa
import numpy as np

AU_M = 149597870700.0
C_AU_PER_DAY = 173.1446326846693
PLAN94 = {"mercury": 1, "venus": 2, "mars": 4, "jupiter": 5, "saturn": 6}
EARTH_SPIN = 7.292115e-5 * 86400.0  # rad/day


def barycentric(body, tt):
    """The body's barycentric position (au, BCRS axes) at the TT date."""
    pvh, pvb = erfa.epv00(tt, 0.0)
    sun = pvb[0] - pvh[0]
    if body == "sun":
        return sun
    if body == "moon":
        return pvb[0] + erfa.moon98(tt, 0.0)[0]
    return sun + erfa.plan94(tt, 0.0, PLAN94[body])[0]


def topocentric(case):
    body = case["body"]
    y, mo, d, h, mi, s = case["utc"]
    lat, lon, height = (float(v) for v in case["observer"])
    utc1, utc2 = erfa.dtf2d("UTC", y, mo, d, h, mi, s)
    tt1, tt2 = erfa.taitt(*erfa.utctai(utc1, utc2))
    tt = tt1 + tt2
    ut1 = tt - case["delta_t"] / 86400.0

    # The observer: terrestrial position, then GCRS position and velocity.
    c2t = erfa.c2t06a(tt, 0.0, ut1, 0.0, 0.0, 0.0)
    site = np.asarray(erfa.gd2gc(1, math.radians(lon), math.radians(lat), height)) / AU_M
    site_velocity = EARTH_SPIN * np.array([-site[1], site[0], 0.0])
    pvh, pvb = erfa.epv00(tt, 0.0)
    observer = pvb[0] + c2t.T @ site
    observer_velocity = pvb[1] + c2t.T @ site_velocity

    # Light time: the body where it was when the light left it.
    tau = 0.0
    for _ in range(4):
        p = barycentric(body, tt - tau) - observer
        tau = np.linalg.norm(p) / C_AU_PER_DAY
    distance = float(np.linalg.norm(p))

    # Aberration of the observer's motion (the Sun's distance feeds only the
    # gravitational term eraAb leaves to the caller's choice of s).
    v = observer_velocity / C_AU_PER_DAY
    bm1 = math.sqrt(1.0 - float(np.dot(v, v)))
    direction = erfa.ab(p / distance, v, float(np.linalg.norm(pvh[0])), bm1)

    # Terrestrial direction to hour angle and declination, then the horizon.
    t = c2t @ direction
    ha = math.radians(lon) - math.atan2(t[1], t[0])
    dec = math.asin(max(-1.0, min(1.0, t[2])))
    az, el = erfa.hd2ae(ha, dec, math.radians(lat))
    return {"azimuth_deg": math.degrees(az), "altitude_deg": math.degrees(el), "distance_au": distance}


def main():
    warnings.simplefilter("ignore")  # eraDat calls years past the present "dubious"
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    answer = {
        "topocentric": [topocentric(case) for case in request.get("topocentric", [])],
        "gmst82": [erfa.gmst82(jd, 0.0) for jd in request.get("gmst82", [])],
    }
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(answer, f)


if __name__ == "__main__":
    main()
