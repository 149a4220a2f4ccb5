#!/usr/bin/env python3
"""Writes the engine's EGM96 geoid asset, src/geo/vertical_datum/data/egm96_degree120.bin.

The published degree-120 potential coefficients and the height-anomaly
correction series are shipped by no package this project can use, so the
asset is filled from the EGM96 undulation grid of Debian's proj-data
(/usr/share/proj/egm96_15.gtx, 15' spacing) by a spherical-harmonic analysis
to degree and order 120:

* every grid row is expanded in longitude (cos m*lambda, sin m*lambda for
  m = 0..120) by direct summation over its 1440 nodes;
* each order m is then fitted over the 721 rows by least squares, weighting
  every row by the area of its band. The engine evaluates the series at the
  geocentric colatitude of the point on the ellipsoid, so the rows are placed
  at the geocentric latitudes of their geodetic latitudes;
* the fitted coefficients (undulation in metres) plus the engine's constant
  -0.53 m offset, times 100, become the correction records (centimetres);
* the potential records hold only the negated even zonal harmonics of the
  normal field. The engine adds those same values back when it builds its
  model, which leaves a zero disturbing potential, so its synthesis returns
  the degree-120 expansion of the grid.

Only numbers are read from the grid. Run at development time, never at build
or test time:

    python3 tools/geoid/make_geoid_asset.py [--grid PATH] [--out PATH]

Needs numpy. The grid must be the one the NOTICE names (its SHA-256 is
checked).
"""

import argparse
import hashlib
import struct
import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
GRID = Path("/usr/share/proj/egm96_15.gtx")
GRID_SHA256 = "c02a6eb70a7a78efebe5adf3ade626eb75390e170bb8b3f36136a2c28f5326a0"
OUT = ROOT / "src/geo/vertical_datum/data/egm96_degree120.bin"

MAGIC = b"QVXEGM96"
VERSION = 1
DEGREE = 120
LOWEST_POTENTIAL_DEGREE = 2
OFFSET_M = 0.53  # the engine subtracts 0.53 m after the synthesis

# (record index in the potential list, value the engine adds to its C)
NORMAL_FIELD_ZONALS = [
    (0, 4.8416677498352203e-4),
    (7, -7.9030373351e-7),
    (18, 1.6872496115138827e-9),
    (33, -3.460524683954118e-12),
    (52, 2.650022257475667e-15),
]

E2 = 0.00669437999013  # WGS 84 first eccentricity squared, as the engine uses it


def read_gtx(path):
    data = path.read_bytes()
    digest = hashlib.sha256(data).hexdigest()
    if digest != GRID_SHA256:
        sys.exit(f"{path}: SHA-256 {digest}, expected {GRID_SHA256}")
    lat0, lon0, dlat, dlon, rows, cols = struct.unpack(">4d2i", data[:40])
    values = np.frombuffer(data, dtype=">f4", offset=40).astype(np.float64)
    if values.size != rows * cols:
        sys.exit(f"{path}: {values.size} values, header says {rows} x {cols}")
    lats = lat0 + dlat * np.arange(rows)
    lons = lon0 + dlon * np.arange(cols)
    return lats, lons, values.reshape(rows, cols), dlat


def geocentric_latitude(phi_deg):
    phi = np.radians(phi_deg)
    return np.arctan2((1.0 - E2) * np.sin(phi), np.cos(phi))


def legendre_table(colatitude, degree):
    """Fully normalised associated Legendre functions, shape (points, records)
    with the record of (n, m) at n(n+1)/2 + m: the engine's recursion."""
    t = np.cos(colatitude)
    u = np.sin(colatitude)
    p = np.zeros((t.size, (degree + 1) * (degree + 2) // 2))

    def at(n, m):
        return n * (n + 1) // 2 + m

    p[:, 0] = 1.0
    p[:, at(1, 0)] = np.sqrt(3.0) * t
    p[:, at(1, 1)] = np.sqrt(3.0) * u
    for n in range(2, degree + 1):
        p[:, at(n, n)] = np.sqrt((2 * n + 1) / (2 * n)) * u * p[:, at(n - 1, n - 1)]
    for n in range(1, degree + 1):
        p[:, at(n, n - 1)] = np.sqrt(2 * n + 1) * t * p[:, at(n - 1, n - 1)]
    for m in range(0, degree + 1):
        for n in range(m + 2, degree + 1):
            p[:, at(n, m)] = np.sqrt((2 * n + 1) / ((n - m) * (n + m))) * (
                np.sqrt(2 * n - 1) * t * p[:, at(n - 1, m)]
                - np.sqrt((n + m - 1) * (n - m - 1) / (2 * n - 3)) * p[:, at(n - 2, m)]
            )
    return p


def analyse(lats, lons, grid, dlat):
    """Degree-120 coefficients (C, S) of the grid, fully normalised, metres."""
    psi = geocentric_latitude(lats)
    # Band areas on the sphere of geocentric latitude, each row owning half a
    # spacing on either side (the pole rows a cap of half a spacing).
    upper = geocentric_latitude(np.minimum(lats + dlat / 2, 90.0))
    lower = geocentric_latitude(np.maximum(lats - dlat / 2, -90.0))
    weight = np.sqrt(np.sin(upper) - np.sin(lower))

    orders = np.arange(DEGREE + 1)
    angle = np.radians(lons)[:, None] * orders[None, :]
    cols = lons.size
    # Row expansions: f(lambda) = sum_m a_m cos(m lambda) + b_m sin(m lambda).
    a = grid @ np.cos(angle) * (2.0 / cols)
    b = grid @ np.sin(angle) * (2.0 / cols)
    a[:, 0] /= 2.0
    b[:, 0] = 0.0

    p = legendre_table(np.pi / 2 - psi, DEGREE)
    c = np.zeros((DEGREE + 1) * (DEGREE + 2) // 2)
    s = np.zeros_like(c)
    for m in orders:
        index = np.array([n * (n + 1) // 2 + m for n in range(m, DEGREE + 1)])
        design = p[:, index] * weight[:, None]
        c[index] = np.linalg.lstsq(design, a[:, m] * weight, rcond=None)[0]
        if m > 0:
            s[index] = np.linalg.lstsq(design, b[:, m] * weight, rcond=None)[0]
    return c, s


def synthesise(c, s, lat_deg, lon_deg):
    """Undulation of the fitted series at geodetic points (host check)."""
    lat_deg = np.atleast_1d(np.asarray(lat_deg, dtype=np.float64))
    lon = np.radians(np.atleast_1d(np.asarray(lon_deg, dtype=np.float64)))
    p = legendre_table(np.pi / 2 - geocentric_latitude(lat_deg), DEGREE)
    total = np.zeros(lat_deg.size)
    for n in range(DEGREE + 1):
        for m in range(n + 1):
            k = n * (n + 1) // 2 + m
            total += (c[k] * np.cos(m * lon) + s[k] * np.sin(m * lon)) * p[:, k]
    return total


def asset_bytes(c, s):
    potential_count = sum(n + 1 for n in range(LOWEST_POTENTIAL_DEGREE, DEGREE + 1))
    correction_count = (DEGREE + 1) * (DEGREE + 2) // 2
    potential = np.zeros((potential_count, 2))
    for index, added in NORMAL_FIELD_ZONALS:
        potential[index, 0] = -added
    correction = np.stack([100.0 * c, 100.0 * s], axis=1)
    correction[0, 0] = 100.0 * (c[0] + OFFSET_M)
    header = MAGIC + struct.pack("<4I", VERSION, DEGREE, potential_count, correction_count)
    return header + potential.astype("<f8").tobytes() + correction.astype("<f8").tobytes()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--grid", type=Path, default=GRID)
    parser.add_argument("--out", type=Path, default=OUT)
    args = parser.parse_args()

    lats, lons, grid, dlat = read_gtx(args.grid)
    c, s = analyse(lats, lons, grid, dlat)
    blob = asset_bytes(c, s)
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_bytes(blob)

    checks = synthesise(c, s, [0.0, 90.0, -90.0], [0.0, 0.0, 0.0])
    print(f"wrote {args.out} ({len(blob)} bytes, SHA-256 {hashlib.sha256(blob).hexdigest()})")
    print("N(0, 0) = %.3f m, N(90) = %.3f m, N(-90) = %.3f m" % tuple(checks))


if __name__ == "__main__":
    main()
