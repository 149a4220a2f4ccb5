"""Surfel words of LiDAR points (a test-build hook runs the estimator the
page loader runs), against an independent reference: neighbourhoods by a
brute-force search within three radii and normals from numpy's symmetric
eigen-solver."""

import numpy as np
import pytest

import _quarvex as q

if not hasattr(q, "_point_surfels_for_test"):
    pytest.skip("a release module has no test hooks", allow_module_level=True)

SPHERE = 0xFFFFFFFF
RADIUS = 0.15


def curved_sheets(seed=5):
    """1,000 points on a wavy sheet around y = 0 and 1,000 on a bent sheet
    around x = 6, each with a little noise off the sheet."""
    rng = np.random.default_rng(seed)
    x, z = rng.uniform(-2, 2, 1000), rng.uniform(-2, 2, 1000)
    wavy = np.stack([x, 0.3 * np.sin(x) + 0.2 * np.cos(z) + rng.normal(0, 0.004, 1000), z], axis=1)
    y, z = rng.uniform(-2, 2, 1000), rng.uniform(-2, 2, 1000)
    bent = np.stack([6 + 0.15 * z * z + rng.normal(0, 0.004, 1000), y, z], axis=1)
    return np.concatenate([wavy, bent]).astype(np.float32)


def decode(words):
    e = np.stack([words & 0xFFFF, words >> 16], axis=1).astype(np.float64) * (2.0 / 65535.0) - 1.0
    n = np.stack([e[:, 0], e[:, 1], 1.0 - np.abs(e[:, 0]) - np.abs(e[:, 1])], axis=1)
    t = np.maximum(-n[:, 2], 0.0)
    n[:, 0] += np.where(n[:, 0] >= 0, -t, t)
    n[:, 1] += np.where(n[:, 1] >= 0, -t, t)
    return n / np.linalg.norm(n, axis=1, keepdims=True)


def reference_normals(points, r):
    """Oriented normals, or NaN rows where the neighbourhood is not a sheet."""
    p = points.astype(np.float64)
    out = np.full((len(p), 3), np.nan)
    for i in range(len(p)):
        d2 = ((p - p[i]) ** 2).sum(axis=1)
        near = np.flatnonzero(d2 <= (3.0 * r) ** 2)
        if len(near) - 1 < 6:
            continue
        local = p[near] - p[near].mean(axis=0)
        values, vectors = np.linalg.eigh(local.T @ local)
        if 0.08 * values[1] < values[0] or values[1] < 0.2 * values[2]:
            continue
        n = vectors[:, 0]
        ref = n[1] if abs(n[1]) >= 1e-6 else next((c for c in n if c != 0.0), 0.0)
        out[i] = -n if ref < 0 else n
    return out


def test_normals_agree_with_the_eigen_solver_reference():
    points = curved_sheets()
    words = q._point_surfels_for_test(points, RADIUS)
    assert words.dtype == np.uint32 and words.shape == (2000,)
    want = reference_normals(points, RADIUS)
    ours = words != SPHERE
    theirs = ~np.isnan(want[:, 0])
    both = ours & theirs
    # Only points whose ratios sit on a threshold may be decided differently.
    assert (ours == theirs).mean() > 0.99
    assert both.sum() > 1500
    np.testing.assert_allclose(decode(words[both]), want[both], rtol=0, atol=1e-3)


def test_words_repeat_and_do_not_depend_on_the_grid_layout():
    points = curved_sheets()
    first = q._point_surfels_for_test(points, RADIUS)
    np.testing.assert_array_equal(q._point_surfels_for_test(points, RADIUS), first)
    # Far-away points fill other cells of the grid and change its layout,
    # but no neighbourhood of the sheets.
    far = np.random.default_rng(1).uniform(1000, 5000, size=(3000, 3)).astype(np.float32)
    with_far = q._point_surfels_for_test(np.concatenate([points, far]), RADIUS)
    np.testing.assert_array_equal(with_far[:2000], first)
    assert (with_far[2000:] == SPHERE).all()


@pytest.mark.parametrize("radius", [0.0, -1.0, float("nan"), float("inf")])
def test_a_bad_radius_gives_spheres(radius):
    words = q._point_surfels_for_test(curved_sheets()[:50], radius)
    assert (words == SPHERE).all() and len(words) == 50


def test_no_points():
    assert len(q._point_surfels_for_test(np.zeros((0, 3), np.float32), 1.0)) == 0
