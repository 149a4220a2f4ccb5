"""Reference geodesics from GeographicLib's Python port for the tests of the
engine's geodesic solver.

Run by the system Python, which carries Debian's python3-geographiclib:
    geodesic_oracle.py REQUEST.json ANSWER.json
The request lists ellipsoids, each with inverse problems
[lat1, lon1, lat2, lon2] and direct problems [lat1, lon1, azi1, s12]. The
answer holds, per ellipsoid, for each inverse problem
{s12, azi1, azi2, a12, S12} and for each direct problem
{lat2, lon2, azi2, a12}, in the request's order.
"""
import json
import sys

from geographiclib.geodesic import Geodesic


def solve(ellipsoid):
    g = Geodesic(ellipsoid["a"], ellipsoid["f"])
    inverse = []
    for lat1, lon1, lat2, lon2 in ellipsoid["inverse"]:
        r = g.Inverse(lat1, lon1, lat2, lon2, Geodesic.STANDARD | Geodesic.AREA)
        inverse.append({k: r[k] for k in ("s12", "azi1", "azi2", "a12", "S12")})
    direct = []
    for lat1, lon1, azi1, s12 in ellipsoid["direct"]:
        r = g.Direct(lat1, lon1, azi1, s12)
        direct.append({k: r[k] for k in ("lat2", "lon2", "azi2", "a12")})
    return {"inverse": inverse, "direct": direct}


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    answer = [solve(e) for e in request["ellipsoids"]]
    with open(sys.argv[2], "w") as f:
        json.dump(answer, f)


if __name__ == "__main__":
    main()
