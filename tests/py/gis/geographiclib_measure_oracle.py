"""Reads a JSON object {"rings": [...], "lines": [...], "points": [...]} on
standard input and prints, as JSON, what GeographicLib's WGS 84 solver gives
for each: the absolute signed area, the area on the ring's left (the
library's unsigned rule) and the perimeter of every ring (a list of
[lon, lat] positions, closed by the library itself), the length of every
line, and for every {"line", "distance"} the position that distance along the
line: the line's geodesic segments walked in order, the last one by the
direct problem from its start along its start azimuth. Run by the system
Python, which carries geographiclib."""
import json
import sys

from geographiclib.geodesic import Geodesic

WGS84 = Geodesic.WGS84


def ring(positions):
    polygon = WGS84.Polygon()
    # The last position repeats the first: the library closes rings itself.
    for lon, lat in positions[:-1] if positions[0] == positions[-1] else positions:
        polygon.AddPoint(lat, lon)
    _, perimeter, area = polygon.Compute(False, True)
    _, _, left = polygon.Compute(False, False)
    return {"area": abs(area), "left": left, "perimeter": perimeter}


def length(positions):
    return sum(WGS84.Inverse(a[1], a[0], b[1], b[0])["s12"] for a, b in zip(positions, positions[1:]))


def point(case):
    walked = 0.0
    for a, b in zip(case["line"], case["line"][1:]):
        solved = WGS84.Inverse(a[1], a[0], b[1], b[0])
        if solved["s12"] > 0 and walked + solved["s12"] >= case["distance"]:
            end = WGS84.Direct(a[1], a[0], solved["azi1"], case["distance"] - walked)
            return [end["lon2"], end["lat2"]]
        walked += solved["s12"]
    return case["line"][-1]


request = json.load(sys.stdin)
print(json.dumps({"rings": [ring(r) for r in request.get("rings", [])],
                  "lines": [length(l) for l in request.get("lines", [])],
                  "points": [point(p) for p in request.get("points", [])]}))
