"""Reference coordinates from PROJ (through pyproj) for the tests of the
built-in projections and the WGS 84 geocentric conversions.

Run by the system Python, which carries Debian's pyproj:
    proj_oracle.py REQUEST.json ANSWER.json
The request lists coordinate systems (authority codes or PROJ strings) with
geographic points, and geodetic points on WGS 84. Each projected system is
evaluated from its own geographic base (crs.geodetic_crs), so no datum shift
enters: what is compared is the map projection alone. The answer holds, per
point, PROJ's projected coordinates and PROJ's inverse of them; per
geodetic point, PROJ's EPSG:4979 -> EPSG:4978 coordinates and its inverse.

The transformers work in each system's own axis order, which is read from
the system and turned into (x, y) here: pyproj's always_xy option misplaces
the planetocentric latitude conversion of PROJ 9.1's ellipsoidal IAU
systems (it converts the longitude).
"""
import json
import sys

from pyproj import CRS, Transformer


def northing_first(crs):
    # By name: the polar systems' axis directions are meridians ("South
    # along 90 deg E"), not east and north.
    name = crs.axis_info[0].name.lower()
    return name == "northing" or name.endswith("latitude")


def native(crs, x, y):
    """(x, y) or (longitude, latitude) in the system's own axis order, and back."""
    return (y, x) if northing_first(crs) else (x, y)


def projected(systems):
    answers = []
    for system in systems:
        crs = CRS.from_user_input(system["crs"])
        base = crs.geodetic_crs
        forward = Transformer.from_crs(base, crs)
        inverse = Transformer.from_crs(crs, base)
        points = []
        for lon, lat in system["points"]:
            x, y = native(crs, *forward.transform(*native(base, lon, lat), errcheck=True))
            lon_back, lat_back = native(base, *inverse.transform(*native(crs, x, y), errcheck=True))
            points.append({"x": x, "y": y, "lon": lon_back, "lat": lat_back})
        answers.append(points)
    return answers


def geocentric(points):
    to_ecef = Transformer.from_crs("EPSG:4979", "EPSG:4978", always_xy=True)
    to_geodetic = Transformer.from_crs("EPSG:4978", "EPSG:4979", always_xy=True)
    answers = []
    for lon, lat, h in points:
        x, y, z = to_ecef.transform(lon, lat, h, errcheck=True)
        lon_back, lat_back, h_back = to_geodetic.transform(x, y, z, errcheck=True)
        answers.append({"x": x, "y": y, "z": z, "lon": lon_back, "lat": lat_back, "h": h_back})
    return answers


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    answer = {"projected": projected(request["projected"]), "geocentric": geocentric(request["geocentric"])}
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(answer, f)


if __name__ == "__main__":
    main()
