"""Exact coverage of analytic vector scenes from shapely: for every layer, the
area of the layer's region inside each pixel square.

A layer's region follows its fill rule over the winding numbers of its
rings, oriented as the renderer orients them (an exterior with positive
shoelace sum, a hole with negative). Rings may cross themselves and one
another: the rings are noded, the faces between them polygonized, and a face
belongs to the region when the winding number at a point inside it is odd
(even-odd) or not zero (nonzero). Strokes are the union of round-capped
segments, buffered with 256 segments per quarter circle (an area error
below 1e-5 of a pixel for widths up to 40). Pixel areas come from a quadtree
of clipped blocks, so only the pixels the boundary passes through are
intersected one by one.

Coordinates are taken as given: callers pass the float32 values the
renderer reads."""

import numpy as np
import shapely
from shapely.geometry import LinearRing, LineString, Polygon

QUARTER_CIRCLE_SEGMENTS = 256


def shoelace(ring):
    r = np.asarray(ring, np.float64)
    x, y = r[:, 0], r[:, 1]
    return float(np.sum(x * np.roll(y, -1) - np.roll(x, -1) * y))


def oriented_rings(polygons):
    """Each polygon's rings as (M, 2) arrays: exteriors with a positive
    shoelace sum, holes with a negative one."""
    rings = []
    for polygon in polygons:
        for index, ring in enumerate([polygon["exterior"]] + list(polygon.get("holes", []))):
            r = np.asarray(ring, np.float64)
            if len(r) > 1 and np.array_equal(r[0], r[-1]):
                r = r[:-1]
            if (shoelace(r) > 0) != (index == 0):
                r = r[::-1]
            rings.append(r)
    return rings


def winding_numbers(points, rings, chunk=4096):
    """The winding number of every point (N, 2) about the rings (crossings of
    the horizontal ray to the right, signed by the edge's direction)."""
    points = np.asarray(points, np.float64).reshape(-1, 2)
    total = np.zeros(len(points), np.int64)
    edges = [(r, np.roll(r, -1, axis=0)) for r in rings]
    a = np.concatenate([e[0] for e in edges]) if edges else np.zeros((0, 2))
    b = np.concatenate([e[1] for e in edges]) if edges else np.zeros((0, 2))
    for start in range(0, len(points), chunk):
        p = points[start:start + chunk, None, :]
        side = (b[:, 0] - a[:, 0]) * (p[..., 1] - a[:, 1]) - (p[..., 0] - a[:, 0]) * (b[:, 1] - a[:, 1])
        up = (a[:, 1] <= p[..., 1]) & (p[..., 1] < b[:, 1]) & (side > 0)
        down = (b[:, 1] <= p[..., 1]) & (p[..., 1] < a[:, 1]) & (side < 0)
        total[start:start + chunk] = up.sum(axis=1) - down.sum(axis=1)
    return total


def ring_region(polygons, fill_rule):
    rings = oriented_rings(polygons)
    if not rings:
        return Polygon()
    if fill_rule == "nonzero":
        simple = [Polygon(p["exterior"], p.get("holes", [])) for p in polygons]
        if all(shapely.is_valid(simple)):
            # Valid polygons each wind +1 inside, so nonzero is their union.
            return shapely.union_all(simple)
    noded = shapely.union_all([LinearRing(r) for r in rings])
    faces = list(shapely.get_parts(shapely.polygonize(shapely.get_parts(noded))).tolist())
    if not faces:
        return Polygon()
    inside = shapely.get_coordinates(shapely.point_on_surface(faces))
    winding = winding_numbers(inside, rings)
    keep = winding % 2 == 1 if fill_rule == "evenodd" else winding != 0
    return shapely.union_all([f for f, k in zip(faces, keep) if k])


def stroke_region(polylines):
    parts = []
    for line in polylines:
        path = line["path"]
        for a, b in zip(path, path[1:]):
            parts.append(LineString([a, b]).buffer(line["width"] / 2, quad_segs=QUARTER_CIRCLE_SEGMENTS))
    return shapely.union_all(parts) if parts else Polygon()


def layer_region(layer):
    region = ring_region(layer.get("polygons", []), layer["fill_rule"])
    if layer.get("polylines"):
        region = shapely.union(region, stroke_region(layer["polylines"]))
    return region


def pixel_areas(region, width, height):
    """(height, width) float64: the region's area inside each pixel square."""
    out = np.zeros((height, width))
    size = 1
    while size < max(width, height):
        size *= 2
    geoms, xs, ys = np.array([region], dtype=object), np.array([0]), np.array([0])
    while len(geoms):
        boxes = shapely.box(xs, ys, xs + size, ys + size)
        clipped = shapely.intersection(geoms, boxes)
        areas = shapely.area(clipped)
        full = areas >= size * size * (1 - 1e-12)
        for x, y in zip(xs[full], ys[full]):
            out[y:y + size, x:x + size] = 1.0
        if size == 1:
            partial = (areas > 0) & ~full & (xs < width) & (ys < height)
            out[ys[partial], xs[partial]] = areas[partial]
            break
        split = (areas > 0) & ~full & (xs < width) & (ys < height)
        half = size // 2
        geoms = np.repeat(clipped[split], 4)
        xs = (xs[split][:, None] + np.array([0, half, 0, half])).ravel()
        ys = (ys[split][:, None] + np.array([0, 0, half, half])).ravel()
        size = half
    return out


def scene_pixel_areas(scene):
    """(layer_count, height, width): exact coverage of every layer."""
    return np.stack([pixel_areas(layer_region(layer), scene["width"], scene["height"]) for layer in scene["layers"]])
