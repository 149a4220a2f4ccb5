"""The result ranges of the determinism library's bit-trick reciprocal and
inverse square root, through `_interval_op_for_test`, against the kernels
replayed in numpy float32 (every product and difference rounded to single
precision in the shader's order): the ends are the kernels' own values at the
ends of the range, moved outward by the kernels' measured rise (2 units in
the last place for the reciprocal, 3 for the inverse square root)."""

import numpy as np
import pytest

import _quarvex as q

F = np.float32
SMALLEST_NORMAL = F(np.finfo(np.float32).tiny)
RCP_RISE = 2
INVERSE_SQRT_RISE = 3


def bits_to_float(u):
    return np.array([u], dtype=np.uint32).view(np.float32)[0]


def float_to_bits(x):
    return int(np.array([x], dtype=np.float32).view(np.uint32)[0])


def kernel_rcp(y):
    y = F(y)
    r = bits_to_float((0x7EF311C3 - float_to_bits(y)) & 0xFFFFFFFF)
    for _ in range(3):
        product = F(y * r)
        difference = F(F(2.0) - product)
        r = F(r * difference)
    return r


def kernel_inverse_sqrt(b):
    x = max(F(b), SMALLEST_NORMAL)
    y = bits_to_float(0x5F3759DF - (float_to_bits(x) >> 1))
    h = F(x * F(0.5))
    for _ in range(3):
        square = F(y * y)
        scaled = F(square * h)
        difference = F(F(1.5) - scaled)
        y = F(y * difference)
    return y


def outward(x, n, toward):
    x = F(x)
    for _ in range(n):
        x = np.nextafter(x, F(toward))
    return x


def interval(lo, hi):
    return q._interval_op_for_test("new", (lo, hi))[0]


def rcp_range(lo, hi, bound=None):
    r = q._interval_op_for_test("deterministic_rcp", interval(lo, hi), bound)
    return None if r is None else r[0]


def inverse_sqrt_range(lo, hi):
    r = q._interval_op_for_test("deterministic_inverse_sqrt", interval(lo, hi))
    return None if r is None else r[0]


def same_bits(a, b):
    return float_to_bits(F(a)) == float_to_bits(F(b))


POSITIVE_RANGES = [
    (2.0, 4.0),
    (1.0, 1.0),
    (0.1, 0.3),
    (3.0, 7.5),
    (1e-30, 1e-20),
    (1e20, 1e30),
    (float(SMALLEST_NORMAL), 1.0),
    (0.999, 1.001),
    (123.456, 98765.4),
]


def f32(x):
    return float(F(x))


@pytest.mark.parametrize("lo,hi", [(f32(a), f32(b)) for a, b in POSITIVE_RANGES])
def test_reciprocal_ends_are_the_kernels_values(lo, hi):
    got = rcp_range(lo, hi)
    assert got is not None
    assert same_bits(got[0], outward(kernel_rcp(hi), RCP_RISE, -np.inf))
    assert same_bits(got[1], outward(kernel_rcp(lo), RCP_RISE, np.inf))
    assert got[2:] == (False, False, False, False)
    # The negative side mirrors it.
    neg = rcp_range(-hi, -lo)
    assert same_bits(neg[0], -got[1]) and same_bits(neg[1], -got[0])


def test_reciprocal_with_a_magnitude_bound():
    got = rcp_range(-1.0, 1.0, 0.5)
    k1, k_half = kernel_rcp(1.0), kernel_rcp(0.5)
    assert same_bits(got[0], outward(-k_half, RCP_RISE, -np.inf))
    assert same_bits(got[1], outward(k_half, RCP_RISE, np.inf))
    assert got[0] < -float(k1) and got[5] is True and got[2:5] == (False, False, False)


@pytest.mark.parametrize(
    "lo,hi,bound",
    [(-1.0, 1.0, None), (2.0, 4.0, 8.0), (0.0, 0.0, 1.0), (1.0, 3e38, None), (-3e38, -1.0, 0.5)],
)
def test_reciprocal_ranges_without_a_bound(lo, hi, bound):
    assert rcp_range(f32(lo), f32(hi), bound) is None


# The last pair: two neighbouring arguments where the kernel rises by a unit.
OUT_OF_ORDER = (float(bits_to_float(0x3F80017B)), float(bits_to_float(0x3F80017C)))


@pytest.mark.parametrize(
    "lo,hi", [(f32(a), f32(b)) for a, b in POSITIVE_RANGES + [(0.0, 4.0), (0.0, 0.0)]] + [OUT_OF_ORDER]
)
def test_inverse_sqrt_ends_are_the_kernels_values(lo, hi):
    got = inverse_sqrt_range(lo, hi)
    assert got is not None
    at_lo, at_hi = kernel_inverse_sqrt(lo), kernel_inverse_sqrt(hi)
    assert same_bits(got[0], outward(min(at_lo, at_hi), INVERSE_SQRT_RISE, -np.inf))
    assert same_bits(got[1], outward(max(at_lo, at_hi), INVERSE_SQRT_RISE, np.inf))
    assert got[2:] == (False, False, False, False)


def test_the_out_of_order_pair_is_out_of_order():
    assert kernel_inverse_sqrt(OUT_OF_ORDER[1]) > kernel_inverse_sqrt(OUT_OF_ORDER[0])


def test_inverse_sqrt_of_a_range_from_zero_reaches_the_smallest_normals_value():
    got = inverse_sqrt_range(0.0, 4.0)
    assert 9.0e18 < got[1] < 9.5e18
    assert float(outward(got[0], INVERSE_SQRT_RISE, np.inf)) == float(np.nextafter(F(0.5), F(0)))


def test_inverse_sqrt_of_a_value_that_may_be_infinite_has_no_bound():
    x = (1.0, 4.0, False, True, False, False)
    assert q._interval_op_for_test("deterministic_inverse_sqrt", x) is None


def test_numpy_replay_matches_the_kernels_at_many_points():
    # Point ranges: both ends are the kernel's value at the point.
    rng = np.random.default_rng(62)
    exponents = rng.uniform(-125, 125, 300)
    for y in (F(2.0) ** exponents.astype(np.float32)) * rng.uniform(1, 2, 300).astype(np.float32):
        y = float(F(y))
        if not (float(SMALLEST_NORMAL) <= y < 1.6e38):
            continue
        r = rcp_range(y, y)
        assert same_bits(outward(r[1], RCP_RISE, -np.inf), kernel_rcp(y)), y
        s = inverse_sqrt_range(y, y)
        assert same_bits(outward(s[1], INVERSE_SQRT_RISE, -np.inf), kernel_inverse_sqrt(y)), y
