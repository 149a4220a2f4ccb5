"""Reads a JSON list of cases {"op", "geometries"} on standard input, folds
each case's GeoJSON polygons left to right with shapely's (GEOS) boolean
operation of that name, and prints, as a JSON list, the area and the
perimeter of every result. Run by the system Python, which carries
shapely."""
import json
import sys
from functools import reduce

from shapely.geometry import shape

OPERATIONS = {
    "union": lambda a, b: a.union(b),
    "intersection": lambda a, b: a.intersection(b),
    "difference": lambda a, b: a.difference(b),
    "symmetric_difference": lambda a, b: a.symmetric_difference(b),
}


def measure(case):
    result = reduce(OPERATIONS[case["op"]], (shape(g) for g in case["geometries"]))
    return {"area": result.area, "length": result.length}


print(json.dumps([measure(c) for c in json.load(sys.stdin)]))
