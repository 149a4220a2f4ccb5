"""Seeded simple polygons and what a prism of one must be, computed from the
geometry alone: closed and consistently wound (every edge used once in each
direction, matched by position since caps and walls share no vertex), the
enclosed volume, and the bottom cap's triangles with their areas and
centroids for comparison with an independent polygon library."""

import json
from collections import Counter

import numpy as np
import pytest

from helpers import run_shapely

KINDS = ["convex", "concave", "star", "thin"]


def seeded_ring(kind, seed, points=None):
    """A simple counter-clockwise ring of float32 (x, y) points, open."""
    rng = np.random.default_rng(seed)
    n = points or int(rng.integers(5, 24))
    centre = rng.uniform(-50, 50, 2)
    # Star-shaped around the centre with every angular gap below a half
    # turn: simple whatever the radii.
    angles = (np.arange(n) + rng.uniform(0.1, 0.9, n)) * (2 * np.pi / n)
    if kind == "convex":
        radius = np.full(n, rng.uniform(1, 10))
    elif kind == "star":
        angles = np.arange(n) * (2 * np.pi / n)
        radius = np.where(np.arange(n) % 2 == 0, 8.0, 2.5) * rng.uniform(0.9, 1.1, n)
    else:
        radius = rng.uniform(2, 10, n)
    x, y = radius * np.cos(angles), radius * np.sin(angles)
    if kind == "thin":
        y *= 0.002  # a sliver 100 times as long as it is wide
    return np.stack([x + centre[0], y + centre[1]], axis=1).astype(np.float32)


def seeded_rings(count_per_kind, first_seed=0):
    return [seeded_ring(kind, first_seed + 97 * k + i) for i in range(count_per_kind) for k, kind in enumerate(KINDS)]


def split_batch(result, cpu_meshes):
    """The per-polygon parts of a batched result, each as long as the
    polygon's CPU mesh, indices made local again."""
    positions, indices, normals, uvs = result
    parts, vertex, index = [], 0, 0
    for cpu in cpu_meshes:
        nvert, nidx = len(cpu[0]) // 3, len(cpu[1])
        parts.append((positions[3 * vertex:3 * (vertex + nvert)], indices[index:index + nidx] - vertex,
                      normals[3 * vertex:3 * (vertex + nvert)], uvs[2 * vertex:2 * (vertex + nvert)]))
        vertex, index = vertex + nvert, index + nidx
    assert (3 * vertex, index) == (len(positions), len(indices))
    return parts


def triangle_corners(positions, indices):
    return positions.reshape(-1, 3).astype(np.float64)[indices.reshape(-1, 3)]


def assert_closed_and_consistently_wound(positions, indices):
    points = [tuple(p) for p in positions.reshape(-1, 3).tolist()]
    edges = Counter()
    for a, b, c in indices.reshape(-1, 3).tolist():
        for u, v in ((a, b), (b, c), (c, a)):
            edges[(points[u], points[v])] += 1
    assert max(edges.values()) == 1
    unmatched = [edge for edge in edges if (edge[1], edge[0]) not in edges]
    assert unmatched == []


def signed_volume(positions, indices):
    t = triangle_corners(positions, indices)
    return float(np.einsum("ij,ij->i", t[:, 0], np.cross(t[:, 1], t[:, 2])).sum() / 6.0)


def bottom_cap(positions, indices, ring):
    """The bottom cap's triangles as (x, z) corners: the first third-less-walls of the indices."""
    cap_indices = (len(indices) - 6 * len(ring)) // 2
    return triangle_corners(positions, indices[:cap_indices])[:, :, [0, 2]]


SHAPELY_ORACLE = r"""
import json, sys
from shapely.geometry import Point, Polygon
out = []
for case in json.load(sys.stdin):
    polygon = Polygon(case["ring"])
    out.append({"area": polygon.area, "covered": [polygon.covers(Point(p)) for p in case["centroids"]]})
json.dump(out, sys.stdout)
"""


def shapely_answers(rings, caps):
    """Shapely's area of each ring and whether it covers each cap triangle's centroid."""
    request = [{"ring": ring.astype(np.float64).tolist(), "centroids": cap.mean(axis=1).tolist()}
               for ring, cap in zip(rings, caps)]
    done = run_shapely(["-c", SHAPELY_ORACLE], request)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def triangle_areas(corners):
    """Unsigned areas of (x, z) triangles."""
    a, b, c = corners[:, 0], corners[:, 1], corners[:, 2]
    return 0.5 * np.abs((b[:, 0] - a[:, 0]) * (c[:, 1] - a[:, 1]) - (b[:, 1] - a[:, 1]) * (c[:, 0] - a[:, 0]))


def assert_prisms_match_the_oracle(meshes, rings, height):
    """The mesh oracle: cap area equals the polygon's, each cap triangle lies
    inside it, the mesh is closed and outward-wound with volume area x height."""
    caps = [bottom_cap(m[0], m[1], ring) for m, ring in zip(meshes, rings)]
    answers = shapely_answers(rings, caps)
    for (positions, indices, _, _), cap, answer in zip(meshes, caps, answers):
        assert triangle_areas(cap).sum() == pytest.approx(answer["area"], rel=1e-5)
        assert all(answer["covered"])
        assert_closed_and_consistently_wound(positions, indices)
        assert signed_volume(positions, indices) == pytest.approx(answer["area"] * height, rel=1e-4)
