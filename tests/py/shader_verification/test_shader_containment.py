"""The interval domain's sampled self-check as the report embeds it
(`_shader_containment()`), and its samples against a replay outside the
engine: the same xorshift stream drawn in Python and the same float32
arithmetic in numpy give every operand and concrete result bit for bit."""

import numpy as np
import pytest

import _quarvex as q

OPS = ["add", "sub", "mul", "div", "sqrt", "inverseSqrt", "min", "max", "clamp", "dot", "normalize"]
SOUNDNESS = "all sampled concrete results were contained by the abstract interval plus NaN/Inf flags"
F32 = np.float32


def unit_stream(count):
    """`count` unit numbers of the 64-bit xorshift (13, 7, 17) from the seed."""
    mask, state = (1 << 64) - 1, 0x51A7321B18D39C44
    out = np.empty(count)
    for i in range(count):
        state ^= (state << 13) & mask
        state ^= state >> 7
        state ^= (state << 17) & mask
        out[i] = (state & 0xFFFFFFFF) / 4294967295.0
    return out


def replay(samples):
    u = unit_stream(6 * samples).reshape(samples, 6)
    a = (u[:, 0] * 200.0 - 100.0).astype(F32)
    b = (u[:, 1] * 99.5 + 0.5).astype(F32)
    c = (u[:, 2] * 99.5 + 0.5).astype(F32)
    x = (u[:, 3] * 0.5 + 0.5).astype(F32)
    y = (u[:, 4] + 1.0).astype(F32)
    z = (2.0 * u[:, 5] + 2.0).astype(F32)
    root = np.sqrt(c)
    d = (x * x + y * y) + z * z
    length = np.sqrt(d)
    return {
        "a": a, "b": b, "c": c, "x": x, "y": y, "z": z,
        "add": a + b, "sub": a - b, "mul": a * b, "div": a / b,
        "min": np.where(b < a, b, a), "max": np.where(b > a, b, a),
        "clamp": np.minimum(F32(5), np.maximum(F32(-5), a)),
        "sqrt": root, "inverseSqrt": F32(1) / root, "dot": d,
        "normalize": np.stack([x / length, y / length, z / length], axis=1),
    }


def test_the_shipped_domain_contains_every_sample():
    report = q._shader_containment()
    assert list(report) == sorted(report)
    assert report == {
        "evaluated_samples": 11000000, "failures": [], "ops": OPS, "samples_per_op": 1000000,
        "soundness": SOUNDNESS, "status": "passed",
    }
    assert q._shader_containment() == report


def test_every_sample_matches_a_float32_replay_of_the_generator():
    engine = q._shader_containment_samples_for_test(1000)
    expected = replay(1000)
    assert sorted(engine) == sorted(expected)
    for name, want in expected.items():
        got = np.asarray(engine[name], dtype=np.float64).astype(F32)
        assert got.shape == want.shape, name
        assert np.array_equal(got.view(np.uint32), want.astype(F32).view(np.uint32)), name
    # The replay starts from the seed: every call draws the same samples.
    assert q._shader_containment_samples_for_test(3)["a"] == engine["a"][:3]


@pytest.mark.parametrize("count, kind, error", [
    (100001, ValueError, "count must be at most 100000"),
    (-1, OverflowError, "argument 'count' is out of range for an unsigned 64-bit integer"),
    (1.5, TypeError, "argument 'count' must be int, not float"),
])
def test_the_replay_refuses_counts_beyond_its_cap(count, kind, error):
    with pytest.raises(kind) as raised:
        q._shader_containment_samples_for_test(count)
    assert str(raised.value) == error
    assert q._shader_containment_samples_for_test(0)["a"] == []
