"""The built-in projections given as projection dicts, on spheres and on
flattened ellipsoids, at ordinary points, far from their centres and at
longitudes on both sides of the antimeridian, against PROJ (pyproj, run by
the system Python): each point must agree to a millimetre, or be refused
where PROJ refuses it."""
import json
import math
import subprocess

import pytest

import _quarvex as q

PROJ_PYTHON = "/usr/bin/python3"
INF = math.inf
WGS84_INV_F = 298.257223563
SPHERE = (6.4e6, INF)
ELLIPSOID = (6378137.0, WGS84_INV_F)


def proj_figure(a, inv_f):
    return f"+R={a}" if math.isinf(inv_f) else f"+a={a} +rf={inv_f}"


def tmerc(figure, lon0=0.0, k0=1.0, fe=0.0):
    a, inv_f = figure
    return ({"method": "tmerc", "a": a, "inv_f": inv_f, "lat0": 0.0, "lon0": lon0, "k0": k0, "false_easting": fe,
             "false_northing": 0.0},
            f"+proj=tmerc {proj_figure(a, inv_f)} +lat_0=0 +lon_0={lon0} +k={k0} +x_0={fe} +y_0=0")


def conic(method, proj_name, figure):
    a, inv_f = figure
    return ({"method": method, "a": a, "inv_f": inv_f, "lat0": 40.0, "lon0": -96.0, "lat1": 33.0, "lat2": 45.0,
             "false_easting": 1000.0, "false_northing": -500.0},
            f"+proj={proj_name} {proj_figure(a, inv_f)} +lat_0=40 +lon_0=-96 +lat_1=33 +lat_2=45 +x_0=1000 +y_0=-500")


def polar(figure, lat0):
    a, inv_f = figure
    return ({"method": "stere_a", "a": a, "inv_f": inv_f, "lat0": lat0, "lon0": 0.0, "k0": 0.994,
             "false_easting": 2e6, "false_northing": 2e6},
            f"+proj=stere {proj_figure(a, inv_f)} +lat_0={lat0} +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000")


def mercator(figure, lon0=0.0):
    a, inv_f = figure
    return ({"method": "merc_a", "a": a, "inv_f": inv_f, "lon0": lon0, "k0": 1.0, "false_easting": 0.0,
             "false_northing": 0.0},
            f"+proj=merc {proj_figure(a, inv_f)} +lon_0={lon0} +k=1 +x_0=0 +y_0=0")


def eqc(figure, lat_ts=0.0, lon0=0.0):
    a, inv_f = figure
    return ({"method": "eqc", "a": a, "inv_f": inv_f, "lat0": 0.0, "lon0": lon0, "lat_ts": lat_ts,
             "false_easting": 0.0, "false_northing": 0.0},
            f"+proj=eqc {proj_figure(a, inv_f)} +lat_0=0 +lon_0={lon0} +lat_ts={lat_ts} +x_0=0 +y_0=0")


ANTIMERIDIAN = [(180.0, 30.0), (-180.0, 30.0), (179.999, -20.0), (-179.999, -20.0)]
ORDINARY = [(10.0, 45.0), (-75.0, -33.0), (0.0, 0.0)]
# PROJ's equidistant cylindrical is the spherical form: only spheres compare.
TABLE = {
    "tmerc sphere, far from the meridian": (tmerc(SPHERE), ORDINARY + [(68.0, 0.01), (89.0, 0.01), (100.0, 40.0),
                                                                         (179.0, 60.0), (68.0, 80.0)]),
    "tmerc ellipsoid": (tmerc(ELLIPSOID, 9.0, 0.9996, 500000.0), ORDINARY + [(60.0, 10.0), (9.0, 89.0)]),
    "lcc sphere": (conic("lcc_2sp", "lcc", SPHERE), ORDINARY + [(-170.0, 60.0), (20.0, 50.0)]),
    "lcc ellipsoid": (conic("lcc_2sp", "lcc", ELLIPSOID), ORDINARY + [(-170.0, 60.0), (20.0, 50.0)]),
    "aea sphere": (conic("aea", "aea", SPHERE), ORDINARY + [(-170.0, 60.0), (20.0, 50.0)]),
    "aea ellipsoid": (conic("aea", "aea", ELLIPSOID), ORDINARY + [(-170.0, 60.0), (20.0, 50.0)]),
    "north polar sphere": (polar(SPHERE, 90.0), [(0.0, 60.0), (135.0, 89.0), (-45.0, 10.0)] + ANTIMERIDIAN),
    "north polar ellipsoid": (polar(ELLIPSOID, 90.0), [(0.0, 60.0), (135.0, 89.0), (-45.0, 10.0)] + ANTIMERIDIAN),
    "south polar ellipsoid": (polar(ELLIPSOID, -90.0), [(0.0, -60.0), (135.0, -89.0)] + ANTIMERIDIAN),
    "south polar sphere": (polar(SPHERE, -90.0), [(0.0, -60.0), (135.0, -89.0), (-45.0, -10.0)] + ANTIMERIDIAN),
    "tmerc sphere, at the antimeridian": (tmerc(SPHERE, 30.0), ANTIMERIDIAN + [(-150.0, -45.0), (210.0, 45.0)]),
    "lcc ellipsoid, at the antimeridian": (conic("lcc_2sp", "lcc", ELLIPSOID), ANTIMERIDIAN),
    "aea sphere, at the antimeridian": (conic("aea", "aea", SPHERE), ANTIMERIDIAN),
    "mercator sphere": (mercator(SPHERE), ORDINARY + ANTIMERIDIAN + [(0.0, 1e-9)]),
    "mercator ellipsoid": (mercator(ELLIPSOID, 20.0), ORDINARY + ANTIMERIDIAN + [(-160.0, 10.0), (200.0, 5.0)]),
    "eqc sphere": (eqc(SPHERE), ORDINARY + ANTIMERIDIAN),
    "eqc sphere, true scale at 30": (eqc(SPHERE, 30.0, 15.0), ORDINARY + ANTIMERIDIAN + [(-165.0, 10.0)]),
}

ORACLE = r"""
import json, sys
from pyproj import Proj
out = []
for text, points in json.load(sys.stdin):
    p = Proj(text)
    row = []
    for lon, lat in points:
        try:
            row.append(list(p(lon, lat, errcheck=True)))
        except Exception:
            row.append(None)
    out.append(row)
print(json.dumps(out))
"""


@pytest.fixture(scope="module")
def proj_answers():
    request = [(case[0][1], case[1]) for case in TABLE.values()]
    done = subprocess.run([PROJ_PYTHON, "-c", ORACLE], input=json.dumps(request), capture_output=True, text=True)
    assert done.returncode == 0, f"PROJ's bindings (python3-pyproj) did not answer: {done.stderr}"
    return dict(zip(TABLE, json.loads(done.stdout)))


@pytest.mark.parametrize("name", list(TABLE))
def test_projection_dicts_agree_with_proj(proj_answers, name):
    (definition, _), points = TABLE[name]
    forward = q.CrsTransform.from_crs("EPSG:4326", definition)
    for (lon, lat), want in zip(points, proj_answers[name]):
        if want is None or not all(map(math.isfinite, want)):
            with pytest.raises(ValueError):
                forward.transform_point(lon, lat)
            continue
        got = forward.transform_point(lon, lat)
        assert got == pytest.approx(want, abs=1e-3, rel=1e-12), (name, lon, lat)


def test_cylindrical_projections_send_180_east_like_proj():
    # One convention: +180 is the eastern edge, -180 the western, in every
    # cylindrical projection (PROJ's too).
    for target in ("EPSG:3395", "EPSG:3857", eqc(ELLIPSOID)[0], mercator(SPHERE)[0]):
        forward = q.CrsTransform.from_crs("EPSG:4326", target)
        east, west = forward.transform_point(180.0, 30.0)[0], forward.transform_point(-180.0, 30.0)[0]
        assert east > 2e7 and west == -east, target


def test_transverse_mercator_on_a_sphere_matches_proj_far_out():
    forward = q.CrsTransform.from_crs("EPSG:4326", tmerc(SPHERE)[0])
    assert forward.transform_point(68.0, 0.01) == pytest.approx((10482806.924, 2981.823), abs=1e-3)
    assert forward.transform_point(89.0, 0.01) == pytest.approx((30344312.099, 64001.116), abs=1e-3)
    back = q.CrsTransform.from_crs(tmerc(SPHERE)[0], "EPSG:4326")
    assert back.transform_point(30344312.099, 64001.116) == pytest.approx((89.0, 0.01), abs=1e-9)


def test_mercator_inverse_keeps_its_digits_at_the_equator():
    unit = {"method": "merc_a", "a": 1.0, "inv_f": INF, "lon0": 0.0, "k0": 1.0, "false_easting": 0.0,
            "false_northing": 0.0}
    back = q.CrsTransform.from_crs(unit, "EPSG:4326")
    for y in (1e-15, -3e-12, 1e-300):
        lat = back.transform_point(0.0, y)[1]
        assert lat == pytest.approx(math.degrees(y), rel=4e-16), y


@pytest.mark.parametrize("a,inv_f,named", [(-1.0, 298.0, "a must be positive"), (0.0, 298.0, "a must be positive"),
                                           (6378137.0, 1.0, "inv_f must be greater than 1"),
                                           (6378137.0, 0.0, "inv_f must be greater than 1"),
                                           (6378137.0, -5.0, "inv_f must be greater than 1"),
                                           (math.nan, 298.0, "a must be positive and finite, got NaN"),
                                           (INF, 298.0, "a must be positive and finite, got inf"),
                                           (6378137.0, math.nan, "inv_f must be greater than 1, or infinite for a "
                                                                 "sphere, got NaN")])
def test_an_ellipsoid_no_formula_can_use_is_refused_by_name(a, inv_f, named):
    for definition in (mercator((a, inv_f))[0], tmerc((a, inv_f))[0]):
        with pytest.raises(ValueError, match=f"^InvalidCrs: invalid ellipsoid: {named}"):
            q.CrsTransform.from_crs("EPSG:4326", definition).transform_point(10.0, 45.0)


def test_polar_stereographic_refuses_the_opposite_pole_by_name():
    for target, pole in (("EPSG:5041", -90.0), ("EPSG:5042", 90.0)):
        with pytest.raises(ValueError, match=r"cannot project the (south|north) pole"):
            q.CrsTransform.from_crs("EPSG:4326", target).transform_point(-180.0, pole)


@pytest.mark.parametrize("densify", [1, 2, 3, 21, 100])
def test_the_bounds_of_a_polar_cap_hold_the_whole_cap(densify):
    # The parallel of 60 N is a circle of 3405880.717 m round the pole's image
    # at (2e6, 2e6) (PROJ's radius); whatever the sampling, its envelope is
    # the square round it, and the pole is inside.
    radius = 3405880.717
    square = (2e6 - radius, 2e6 - radius, 2e6 + radius, 2e6 + radius)
    got = q.transform_bounds("EPSG:4326", "EPSG:5041", (-180, 60, 180, 90), densify=densify)
    assert got == pytest.approx(square, abs=1e-2)
    corners = q.CrsTransform.from_crs("EPSG:4326", "EPSG:5041").transform_bounds((-180, 60, 180, 90))
    assert corners == pytest.approx(square, abs=1e-2)
