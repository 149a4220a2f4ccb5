"""Reference transforms from PROJ (through pyproj) for the tests of the CRS
transformation engine.

Run by the system Python, which carries Debian's pyproj:
    crs_proj_oracle.py REQUEST.json ANSWER.json
The request lists pairs of coordinate systems (authority codes or PROJ
strings) with points in the source system, and geodetic points on WGS 84.
Each pair is evaluated as the engine does it, with no datum shift: the
source's inverse projection to its own geographic base, then the target's
forward projection from its own base, the longitude and latitude handed over
unchanged. The answer holds, per pair, PROJ's target coordinates; per
geodetic point, PROJ's EPSG:4979 -> EPSG:4978 coordinates.

The transformers work in each system's own axis order, which is read from
the system and turned into (x, y) here (pyproj's always_xy option misplaces
the planetocentric latitude conversion of PROJ 9.1's ellipsoidal IAU
systems).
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


def pair(request):
    source = CRS.from_user_input(request["src"])
    target = CRS.from_user_input(request["dst"])
    source_base = source.geodetic_crs
    target_base = target.geodetic_crs
    to_base = Transformer.from_crs(source, source_base)
    from_base = Transformer.from_crs(target_base, target)
    answers = []
    for x, y in request["points"]:
        lon, lat = native(source_base, *to_base.transform(*native(source, x, y), errcheck=True))
        answers.append(native(target, *from_base.transform(*native(target_base, lon, lat), errcheck=True)))
    return answers


def geocentric(points):
    to_ecef = Transformer.from_crs("EPSG:4979", "EPSG:4978", always_xy=True)
    return [to_ecef.transform(lon, lat, h, errcheck=True) for lon, lat, h in points]


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    answer = {"pairs": [pair(p) for p in request["pairs"]], "geocentric": geocentric(request["geocentric"])}
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(answer, f)


if __name__ == "__main__":
    main()
