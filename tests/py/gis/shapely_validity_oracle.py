"""Reads a JSON list of GeoJSON Polygon and MultiPolygon geometries on
standard input and prints, as a JSON list, whether shapely (GEOS) holds each
valid. The geometries go through WKT, whose reader refuses open rings
instead of closing them; a geometry it refuses counts as invalid. Run by the
system Python, which carries shapely."""
import json
import sys

import shapely.wkt


def ring_text(ring):
    return "(" + ", ".join(f"{x!r} {y!r}" for x, y, *_ in ring) + ")"


def polygon_text(rings):
    return "(" + ", ".join(ring_text(r) for r in rings) + ")"


def wkt(geometry):
    if geometry["type"] == "Polygon":
        return "POLYGON " + polygon_text(geometry["coordinates"])
    return "MULTIPOLYGON (" + ", ".join(polygon_text(p) for p in geometry["coordinates"]) + ")"


def valid(geometry):
    try:
        return shapely.wkt.loads(wkt(geometry)).is_valid
    except Exception:  # noqa: BLE001 - GEOS refuses the geometry outright
        return False


print(json.dumps([valid(g) for g in json.load(sys.stdin)]))
