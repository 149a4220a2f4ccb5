"""The shader verifier's interval rules from Python through the test builds'
`_interval_op_for_test`: rows of the rules' edge cases, the internal error
of an unordered range, and soundness against gmpy2's correctly rounded
single-precision results for random operands inside random intervals."""

import math
import random
import struct

import pytest

import _quarvex as q

gmpy2 = pytest.importorskip("gmpy2")

MAX = 3.4028234663852886e38
# Single precision with its subnormals, and a precision that holds every
# sum and product of singles met here exactly.
F32 = gmpy2.context(precision=24, emin=-148, emax=128, subnormalize=True)
EXACT = gmpy2.context(precision=1100, emin=-100000, emax=100000)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def from_bits(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def bits_of(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def rng(lo, hi):
    """The range [lo, hi] as `Interval::new` builds it."""
    return q._interval_op_for_test("new", (lo, hi))[0]


def op(name, *operands):
    return q._interval_op_for_test(name, *operands)[0]


FULL = (-MAX, MAX, True, True, True, True)
ZERO = (0.0, 0.0, False, False, False, True)


@pytest.mark.parametrize("name, operands, expected", [
    ("add", [(1.0, 1.0), (2.0, 2.0)], (3.0, 3.0, False, False, False, False)),
    ("sub", [(1.0, 2.0), (0.5, 1.0)], (0.0, 1.5, False, False, False, True)),
    ("mul", [(-1.0, 2.0), (3.0, 4.0)], (-4.0, 8.0, False, False, False, True)),
    ("square", [(-2.0, 3.0)], (0.0, 9.0, False, False, False, True)),
    ("abs", [(-3.0, -2.0)], (2.0, 3.0, False, False, False, False)),
    ("sign", [(-3.0, 2.0)], (-1.0, 1.0, False, False, False, True)),
    ("div", [(1.0, 1.0), (2.0, 2.0)], (from_bits(0x3EFFFFFD), from_bits(0x3F000003), False, False, False, False)),
    ("sqrt", [(4.0, 4.0)], (from_bits(0x3FFFFFF7), from_bits(0x40000005), False, False, False, False)),
    ("sqrt", [(-1.0, 4.0)], FULL),
    ("inverse_sqrt", [(0.0, 4.0)], FULL),
    ("mix", [(0.0, 0.0), (1.0, 1.0), (0.25, 0.5)], (0.25, 0.5, False, False, False, False)),
])
def test_edge_rows_of_the_rules(name, operands, expected):
    assert op(name, *(rng(*o) for o in operands)) == expected


def test_named_intervals_and_their_text():
    result, text = q._interval_op_for_test("full")
    assert result == FULL
    assert text == ("Interval { lo: -3.4028235e38, hi: 3.4028235e38, may_nan: true, may_pos_inf: true, "
                    "may_neg_inf: true, may_neg_zero: true }")
    assert q._interval_op_for_test("point", f32(0.1))[1].startswith("Interval { lo: 0.1, hi: 0.1,")
    assert op("add", op("point", f32(0.1)), op("point", f32(0.2))) == (
        f32(0.29999998), f32(0.3), False, False, False, False)
    assert op("rounded_bounds", (-1e-46, 1e-46)) == (-from_bits(1), from_bits(1), False, False, False, True)
    assert op("join", op("point", math.nan), rng(1.0, 2.0)) == (1.0, 2.0, True, False, False, False)
    assert op("max", rng(-1.0, 2.0), ZERO) == (0.0, 2.0, False, False, False, True)


def test_an_unordered_range_is_an_internal_error_not_the_end_of_the_process():
    with pytest.raises(RuntimeError, match=r"^assertion failed: lo\.is_finite\(\) && hi\.is_finite\(\) && lo <= hi$"):
        q._interval_op_for_test("new", (2.0, 1.0))
    with pytest.raises(RuntimeError, match="assertion failed"):
        q._interval_op_for_test("new", (0.0, math.inf))
    # The module goes on working.
    assert rng(0.0, 1.0) == (0.0, 1.0, False, False, False, True)


@pytest.mark.parametrize("call, error, message", [
    (lambda: q._interval_op_for_test("cosh", ZERO), ValueError, "unknown interval operation: cosh"),
    (lambda: q._interval_op_for_test("add", ZERO), TypeError, "b is required by this operation"),
    (lambda: q._interval_op_for_test("add", ZERO, [0.0, 0.0, False, False, False, True]), TypeError,
     "b must be a tuple of 6 items"),
    (lambda: q._interval_op_for_test("point", 0.1), ValueError, "a is not a single-precision value"),
    (lambda: q._interval_op_for_test("abs", (0.0, 1.0, 1, False, False, False)), TypeError, "must be bool"),
])
def test_refused_calls(call, error, message):
    with pytest.raises(error, match=message):
        call()


# Soundness against exact arithmetic.

INTERVALS = 2000
SAMPLES = 50  # 100,000 operand tuples per operation


def draw_value(r):
    sign = 0x80000000 if r.random() < 0.5 else 0
    kind = r.randrange(8)
    if kind == 0:
        bits = 1 + r.randrange(0x7FFFFF)             # subnormal
    elif kind == 1:
        bits = 0                                     # zero of either sign
    elif kind == 2:
        bits = 0x7F000000 + r.randrange(0x800000)    # near the overflow bound
    elif kind == 3:
        bits = 0x00800000 + r.randrange(0x1000000)   # the smallest normals
    elif kind in (4, 5):
        bits = 0x3C000000 + r.randrange(0x7000000)   # ordinary magnitudes
    else:
        bits = r.randrange(0x7F800000)               # any finite value
    return from_bits(sign | bits)


def order_key(x):
    b = bits_of(x)
    return (~b) & 0xFFFFFFFF if b & 0x80000000 else b | 0x80000000


def from_order_key(k):
    return from_bits(k & 0x7FFFFFFF if k & 0x80000000 else (~k) & 0xFFFFFFFF)


def draw_interval(r, nonnegative=False):
    a = draw_value(r)
    b = a if r.random() < 0.25 else draw_value(r)
    if nonnegative:
        a, b = abs(a), abs(b)
    if order_key(b) < order_key(a):
        a, b = b, a
    return rng(a, b)


def draw_inside(r, interval):
    lo, hi = interval[0], interval[1]
    pick = r.randrange(5)
    x = lo if pick == 0 else hi if pick == 1 else from_order_key(r.randint(order_key(lo), order_key(hi)))
    if x == 0.0:
        x = -0.0 if interval[5] and r.random() < 0.5 else 0.0
    return x


def flushed(x):
    return math.copysign(0.0, x) if x != 0.0 and abs(x) < 2.0 ** -126 else x


def exact(name, x, y, t):
    """The correctly rounded single result of the operation on singles."""
    with EXACT:
        a, b, w = gmpy2.mpfr(x), gmpy2.mpfr(y), gmpy2.mpfr(t)
        if name == "mix":
            v = a * (1 - w) + b * w
        elif name in ("add", "sub", "mul", "square"):
            v = {"add": a + b, "sub": a - b, "mul": a * b, "square": a * a}[name]
        else:
            v = None
    with F32:
        if v is not None:
            return float(gmpy2.mpfr(v))
        if name == "div":
            return float(gmpy2.mpfr(x) / gmpy2.mpfr(y)) if y != 0.0 or x == 0.0 or math.isnan(x) else (
                math.nan if x == 0.0 else math.copysign(math.inf, x) * math.copysign(1.0, y))
        if name == "sqrt":
            return float(gmpy2.sqrt(gmpy2.mpfr(x))) if x >= 0.0 else math.nan
        if name == "inverse_sqrt":
            if x == 0.0:
                return math.copysign(math.inf, x)
            return float(gmpy2.rec_sqrt(gmpy2.mpfr(x))) if x > 0.0 else math.nan
    raise AssertionError(name)


def step(x, up):
    """One single toward plus (up) or minus infinity."""
    if x == 0.0:
        return from_bits(1) if up else -from_bits(1)
    b = bits_of(x)
    return from_bits(b + 1 if (x > 0) == up else b - 1)


def within_two_units(v):
    out = [v]
    if not math.isfinite(v) or v == 0.0:
        return out
    down = upv = v
    for _ in range(2):
        if down != 0.0:
            down = step(down, False)
            out.append(down)
        if upv != 0.0:
            upv = step(upv, True)
            out.append(upv)
    return out


def contains(interval, v):
    lo, hi, nan, pos_inf, neg_inf, neg_zero = interval
    if math.isnan(v):
        return nan
    if v == math.inf:
        return pos_inf
    if v == -math.inf:
        return neg_inf
    if v == 0.0 and math.copysign(1.0, v) < 0:
        return neg_zero
    return lo <= v <= hi


ARITY = {"add": 2, "sub": 2, "mul": 2, "square": 1, "mix": 3, "div": 2, "sqrt": 1, "inverse_sqrt": 1}
LOOSE = {"div", "sqrt", "inverse_sqrt"}


@pytest.mark.parametrize("name", list(ARITY))
def test_correctly_rounded_results_lie_in_the_interval(name):
    r = random.Random(f"interval-{name}")
    misses, bounded = [], 0
    for _ in range(INTERVALS):
        operands = [draw_interval(r, nonnegative=name in ("sqrt", "inverse_sqrt") and r.random() < 0.75)
                    for _ in range(ARITY[name])]
        if name == "mix":
            operands[2] = rng(0.0 if abs(operands[2][0]) < 1 else 0.25, 0.75)
        result = op(name, *operands)
        bounded += result != FULL
        padded = operands + [operands[0]] * (3 - len(operands))
        for _ in range(SAMPLES):
            x, y, t = (draw_inside(r, o) for o in padded)
            if name == "square":
                y = x
            values = [exact(name, x, y, t), flushed(exact(name, flushed(x), flushed(y), flushed(t)))]
            if name in LOOSE:
                values = [w for v in values for w in within_two_units(v)]
            misses += [(operands, (x, y, t), v, result) for v in values if not contains(result, v)]
        assert not misses, misses[:3]
    assert bounded > INTERVALS // 5
