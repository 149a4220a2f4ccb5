"""Reads a JSON list of cases {"line": [[x, y], ...], "tolerance"} on
standard input and prints, as a JSON list, the positions of each line
simplified by shapely's (GEOS) Douglas-Peucker simplification, the one that
does not preserve topology. Run by the system Python, which carries
shapely."""
import json
import sys

from shapely.geometry import LineString


def simplified(case):
    line = LineString(case["line"]).simplify(case["tolerance"], preserve_topology=False)
    return [list(p) for p in line.coords]


print(json.dumps([simplified(c) for c in json.load(sys.stdin)]))
