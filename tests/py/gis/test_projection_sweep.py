"""Every accepted Earth CRS pair, both ways, over the whole globe against
PROJ: a global grid of longitudes and latitudes every 5 degrees, the poles,
the antimeridian and points just outside each projection's domain. Where
PROJ is finite the engine agrees to 1 mm (1e-8 degrees in longitude and
latitude) or refuses a point outside its stated domain; where PROJ is not
finite the engine refuses too."""
import math

import numpy as np
import pytest

import _quarvex as q

pyproj = pytest.importorskip("pyproj")
import pyproj.aoi  # noqa: E402

CRSS = ["EPSG:4326", "EPSG:4269", "EPSG:3857", "EPSG:3395", "EPSG:2154", "EPSG:5070", "EPSG:5041", "EPSG:5042",
        "EPSG:32601", "EPSG:32631", "EPSG:32660", "EPSG:32733"]
GEOGRAPHIC = {"EPSG:4326", "EPSG:4269"}
# The central meridian of each projection: its own antimeridian is where a
# longitude of exactly ±180 from it may land on either side.
CENTRAL_MERIDIAN = {"EPSG:3857": 0.0, "EPSG:3395": 0.0, "EPSG:2154": 3.0, "EPSG:5070": -96.0, "EPSG:5041": 0.0,
                    "EPSG:5042": 0.0, "EPSG:32601": -177.0, "EPSG:32631": 3.0, "EPSG:32660": 177.0,
                    "EPSG:32733": 15.0, "EPSG:4326": 0.0, "EPSG:4269": 0.0}
# A whole turn of x, for the CRSs whose x repeats with the longitude.
PERIOD = {"EPSG:4326": 360.0, "EPSG:4269": 360.0, "EPSG:3857": 2 * math.pi * 6378137.0,
          "EPSG:3395": 2 * math.pi * 6378137.0}
TM_FALSE_NORTHING = {"EPSG:32601": 0.0, "EPSG:32631": 0.0, "EPSG:32660": 0.0, "EPSG:32733": 1e7}
# Targets where a pole is a line, not a point: a source that has the pole as
# one point gives it any longitude, PROJ another.
POLE_IS_A_LINE = {"EPSG:3857", "EPSG:3395", "EPSG:2154", "EPSG:5070"}
TM_MAX_ETA_PRIME = 1.6  # the transverse Mercator's stated domain
WGS84_E = math.sqrt(1 / 298.257223563 * (2 - 1 / 298.257223563))
HUGE = 1e15  # PROJ's finite stand-ins for infinity (tan of a rounded 90 degrees)
OFF_THE_PLANET = 1e8  # metres: beyond, 1 mm is below the rounding of the formulas
NAD83 = {"EPSG:4269", "EPSG:5070"}
# The engine's NAD83 to WGS 84 step is the null one (EPSG:1188); PROJ picks
# it for the conterminous United States and other operations elsewhere
# (Hawaii, Alaska), so it is asked for that area's operation everywhere.
CONUS = pyproj.aoi.AreaOfInterest(-125.0, 24.0, -66.0, 50.0)


def proj_transformer(source, target):
    area = CONUS if (source in NAD83) != (target in NAD83) else None
    return pyproj.Transformer.from_crs(source, target, always_xy=True, area_of_interest=area)


def lonlat_points():
    s = 5.0
    lon, lat = np.meshgrid(np.arange(-180.0, 180.0 + s / 2, s), np.arange(-90.0, 90.0 + s / 2, s))
    lon, lat = lon.ravel(), lat.ravel()
    # Just inside and outside the domains: Web Mercator's edge, the
    # transverse Mercator's limit (67.17 degrees on the equator) for each
    # zone, just past the poles' neighbours, the antimeridian's sides.
    extra = [(10.0, 85.0511), (10.0, 85.0512), (-170.0, -85.0512), (0.0, 89.999999), (0.0, -89.999999),
             (180.0, 45.0), (-180.0, -45.0), (179.999999, 10.0), (-179.999999, 10.0), (3.0 + 67.1, 0.0),
             (3.0 + 67.3, 0.0), (3.0 - 67.3, 0.0), (-177.0 + 67.1, 0.0), (-177.0 - 67.3, 0.0), (15.0 + 67.3, -1.0),
             (177.0 + 67.0, 0.0)]
    return np.concatenate([lon, [p[0] for p in extra]]), np.concatenate([lat, [p[1] for p in extra]])


def eta_prime(lon, lat, lon0):
    dlon = math.radians((lon - lon0 + 180.0) % 360.0 - 180.0)
    tau = math.tan(math.radians(lat))
    sigma = math.sinh(WGS84_E * math.atanh(WGS84_E * tau / math.sqrt(1 + tau * tau)))
    tau_p = tau * math.sqrt(1 + sigma * sigma) - sigma * math.sqrt(1 + tau * tau)
    return abs(math.asinh(math.sin(dlon) / math.hypot(tau_p, math.cos(dlon))))


def outside_stated_domain(crs, lon, lat):
    """Whether the engine states that it does not serve (lon, lat) in crs."""
    if crs == "EPSG:3857":
        return abs(lat) > 85.05112878
    if crs in ("EPSG:3395", "EPSG:2154"):
        # The poles, and the points a source's inverse rounds onto them.
        return abs(lat) >= 90.0 - 1e-5
    # A polar stereographic has no image of the opposite pole (nor of the
    # points a source's inverse rounds onto it).
    if crs == "EPSG:5041":
        return lat <= -90.0 + 1e-5
    if crs == "EPSG:5042":
        return lat >= 90.0 - 1e-5
    if crs.startswith("EPSG:327") or crs.startswith("EPSG:326"):
        return abs(lat) < 90.0 and eta_prime(lon, lat, CENTRAL_MERIDIAN[crs]) > TM_MAX_ETA_PRIME - 1e-6
    return False


def on_cut(crs, lon):
    """A longitude at ±180 from crs's central meridian: either side is right."""
    d = (lon - CENTRAL_MERIDIAN[crs]) % 360.0
    return min(abs(d - 180.0), abs(d + 180.0)) < 1e-6


def agrees(target, ours, theirs, lat):
    if max(abs(theirs[0]), abs(theirs[1])) > HUGE:
        return max(abs(ours[0]), abs(ours[1])) > HUGE
    if target in GEOGRAPHIC:
        if abs(theirs[1] - ours[1]) > 1e-8:
            return False
        # A longitude's error is a distance in proportion to cos(latitude).
        d = abs(theirs[0] - ours[0]) % 360.0
        return min(d, 360.0 - d) * math.cos(math.radians(theirs[1])) <= 1e-8
    if TM_FALSE_NORTHING.get(target) is not None and abs(lat) < 1e-9:
        # The equator's far side is both ends of the plane's strip (xi = ±pi).
        fn = TM_FALSE_NORTHING[target]
        if abs(ours[0] - theirs[0]) <= 1e-3 and abs((ours[1] - fn) + (theirs[1] - fn)) <= 1e-3:
            return True
    size = max(abs(theirs[0]), abs(theirs[1]))
    tolerance = 1e-3 if size < OFF_THE_PLANET else 1e-8 * size
    dx = abs(theirs[0] - ours[0])
    if target in PERIOD:
        dx = min(dx % PERIOD[target], PERIOD[target] - dx % PERIOD[target])
    return dx <= tolerance and abs(theirs[1] - ours[1]) <= tolerance


@pytest.fixture(scope="module")
def sources():
    """Each CRS's coordinates of the lon/lat points PROJ can place there."""
    lon, lat = lonlat_points()
    out = {}
    for crs in CRSS:
        x, y = proj_transformer("EPSG:4326", crs).transform(lon, lat, errcheck=False)
        ok = np.isfinite(x) & np.isfinite(y) & (np.abs(x) < HUGE) & (np.abs(y) < HUGE)
        out[crs] = (x[ok], y[ok], lon[ok], lat[ok])
    return out


@pytest.mark.parametrize("source", CRSS)
def test_every_pair_agrees_with_proj_over_the_globe(sources, source):
    xs, ys, lons, lats = sources[source]
    problems = []
    for target in CRSS:
        if target == source:
            continue
        theirs_x, theirs_y = proj_transformer(source, target).transform(xs, ys, errcheck=False)
        transform = q.CrsTransform.from_crs(source, target)
        for x, y, lon, lat, tx, ty in zip(xs, ys, lons, lats, theirs_x, theirs_y):
            if source not in GEOGRAPHIC and target in POLE_IS_A_LINE and abs(lat) > 90.0 - 1e-5:
                continue
            try:
                ours = transform.transform_point(float(x), float(y))
            except (ValueError, RuntimeError) as error:
                ours = error
            proj_finite = math.isfinite(tx) and math.isfinite(ty)
            refused = isinstance(ours, Exception) or not all(math.isfinite(v) for v in ours)
            if not proj_finite:
                if not refused:
                    problems.append((source, target, lon, lat, "PROJ refuses", ours))
                continue
            if refused:
                stated = outside_stated_domain(source, lon, lat) or outside_stated_domain(target, lon, lat)
                if not stated:
                    problems.append((source, target, lon, lat, "refused", str(ours)))
                continue
            if not agrees(target, ours, (tx, ty), lat):
                if on_cut(target, lon):
                    continue
                problems.append((source, target, lon, lat, (tx, ty), ours))
    assert problems == [], f"{len(problems)} disagreements, first {problems[:5]}"


@pytest.mark.parametrize("source,target", [(a, b) for a in CRSS for b in sorted(GEOGRAPHIC) if a not in GEOGRAPHIC])
def test_every_inverse_longitude_lies_within_a_turn(sources, source, target):
    xs, ys, _, _ = sources[source]
    transform = q.CrsTransform.from_crs(source, target)
    for x, y in zip(xs[::7], ys[::7]):
        try:
            lon, _ = transform.transform_point(float(x), float(y))
        except (ValueError, RuntimeError):
            continue
        assert -180.0 <= lon <= 180.0
