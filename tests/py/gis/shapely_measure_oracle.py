"""Reads a JSON list of cases on standard input and prints, as a JSON list,
shapely's (GEOS) answer for each: {"geometry"} gives its area, length and
centroid; {"geometry", "distance", "normalized"} gives the point that
distance along a line or multi-line. Run by the system Python, which carries
shapely."""
import json
import sys

from shapely.geometry import shape


def answer(case):
    geometry = shape(case["geometry"])
    if "distance" in case:
        at = geometry.interpolate(case["distance"], normalized=case["normalized"])
        return [at.x, at.y]
    centroid = geometry.centroid
    return {"area": geometry.area, "length": geometry.length, "centroid": [centroid.x, centroid.y]}


print(json.dumps([answer(c) for c in json.load(sys.stdin)]))
