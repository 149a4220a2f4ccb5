"""The interval constructions the verifier's transfer rules share, through
`_interval_op_for_test`: widening by three units in the last place, the
rounded hull of double-precision candidates and the interval dot product,
with numpy's float32 / float64 arithmetic as the oracle."""

import random

import numpy as np
import pytest

import _quarvex as q

MAX = float(np.finfo(np.float32).max)
FULL = (-MAX, MAX, True, True, True, True)


def op(name, a=None, b=None):
    return q._interval_op_for_test(name, a, b)[0]


def rng(lo, hi):
    return q._interval_op_for_test("new", (lo, hi))[0]


def steps(x, n, toward):
    x = np.float32(x)
    for _ in range(n):
        x = np.nextafter(x, np.float32(toward))
    return float(x)


def f32_below(x):
    """The largest single not above the double x."""
    f = np.float32(x)
    return float(np.nextafter(f, np.float32(-np.inf))) if float(f) > x else float(f)


def f32_above(x):
    f = np.float32(x)
    return float(np.nextafter(f, np.float32(np.inf))) if float(f) < x else float(f)


@pytest.mark.parametrize("lo, hi, expected", [
    (1.0, 2.0, (steps(1.0, 3, -1), steps(2.0, 3, 3), False, False, False, False)),
    (0.0, 1.0, (0.0, steps(1.0, 3, 2), False, False, False, True)),
    (-MAX, 0.0, FULL),
    (-2.0, -1.0, (steps(-2.0, 3, -3), steps(-1.0, 3, 0), False, False, False, False)),
    # A bound stepping onto zero stops there: the positive lower bound of
    # two subnormal steps, the negative upper bound likewise.
    (float(np.float32(2.8e-45)), 1.0, (0.0, steps(1.0, 3, 2), False, False, False, True)),
    (-1.0, float(np.float32(-2.8e-45)), (steps(-1.0, 3, -2), -0.0, False, False, False, True)),
])
def test_expand_ulps(lo, hi, expected):
    got = op("expand_ulps", rng(lo, hi))
    assert got == expected
    assert str(got[1]) == str(expected[1])  # the sign of a zero bound


def test_expand_ulps_keeps_the_non_finite_flags():
    got = op("expand_ulps", (1.0, 2.0, True, True, False, False))
    assert got[2:] == (True, True, False, False)


def test_from_candidates_rounds_outward():
    got = op("from_candidates", [0.1, 0.2, 0.3, 0.4])
    assert got == (f32_below(0.1), f32_above(0.4), False, False, False, False)
    assert got[0] < 0.1 < 0.4 < got[1]


@pytest.mark.parametrize("candidates, force", [
    ([0.1, 0.2, 1e39, 0.4], False),
    ([0.1, -1e39, 0.3, 0.4], False),
    ([0.1, 0.2, 0.3, 0.4], True),
    ([float("nan")] * 4, False),
])
def test_from_candidates_unbounded(candidates, force):
    assert op("from_candidates", candidates, force) == FULL


def test_from_candidates_against_float32_rounding():
    r = random.Random(55)
    for _ in range(2000):
        n = r.choice((4, 8))
        scale = 10.0 ** r.uniform(-44, 38)
        cands = [r.uniform(-1, 1) * scale for _ in range(n)]
        if r.random() < 0.1:
            cands[0] = float("nan")
        finite = [c for c in cands if c == c]
        lo, hi = f32_below(min(finite)), f32_above(max(finite))
        # Subnormal bounds on the wrong side of zero flush to zero.
        if 0.0 < lo < float(np.finfo(np.float32).tiny):
            lo = 0.0
        if -float(np.finfo(np.float32).tiny) < hi < 0.0:
            hi = -0.0
        got = op("from_candidates", cands)
        assert got[:2] == (lo, hi), cands
        assert got[2:5] == (False, False, False)
        assert got[5] == (lo <= 0.0 <= hi)


def test_dot_of_no_lanes_is_zero():
    assert op("dot", [], []) == (0.0, 0.0, False, False, False, True)


def test_dot_of_one_lane_is_the_rounded_corner_hull():
    r = random.Random(7)
    for _ in range(500):
        x = sorted(float(np.float32(r.uniform(-1e3, 1e3))) for _ in range(2))
        y = sorted(float(np.float32(r.uniform(-1e3, 1e3))) for _ in range(2))
        corners = [a * b for a in x for b in y]  # exact in float64
        got = op("dot", [rng(*x)], [rng(*y)])
        assert got[:2] == (f32_below(min(corners)), f32_above(max(corners)))


def test_dot_sums_lane_products():
    got = op("dot", [rng(1.0, 2.0), rng(-1.0, 1.0)], [rng(3.0, 4.0), rng(2.0, 2.0)])
    assert got[:2] == (1.0, 10.0)


@pytest.mark.parametrize("lane", [
    (1.0, 2.0, False, True, False, False),   # may be +inf
    (1.0, 2.0, True, False, False, False),   # may be NaN
])
def test_dot_with_a_non_finite_lane_is_unbounded(lane):
    assert op("dot", [rng(0.0, 1.0), lane], [rng(0.0, 1.0), rng(1.0, 1.0)]) == FULL


def test_dot_of_unequal_lengths_is_an_internal_error():
    with pytest.raises(RuntimeError, match="lengths 1 and 0"):
        op("dot", [rng(0.0, 1.0)], [])
