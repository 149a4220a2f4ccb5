"""The predicate self-test from Python: its counts, their order, determinism,
the interpreter lock, argument errors, and an independent recount of its
cases with rational arithmetic."""

import inspect
import struct
import threading
import time
from fractions import Fraction

import pytest

import _quarvex

report = _quarvex._davivive_predicate_report

KEYS = ["random_cases", "adversarial_cases", "orientation_cases", "incircle_cases", "exact_errors",
        "ablation_errors", "filter_accepts", "filter_rejects", "adaptive_accepts", "full_expansions", "seed"]


def test_signature_docstring_and_slot():
    assert str(inspect.signature(report)) == (
        "(random_cases=10000000, adversarial_cases=1000000, seed=853590494)")
    assert report.__doc__ == "Execute the CPU-only hard gate against the independent exact-dyadic oracle."
    # Between its built neighbours in the module's registration order.
    neighbours = ["validate_csm_peter_panning", "_davivive_predicate_report", "geometry_instance_mesh_py"]
    assert [n for n in vars(_quarvex) if n in neighbours] == neighbours


def test_small_run_passes_the_gate():
    r = report(random_cases=2000, adversarial_cases=1000, seed=0)
    assert list(r) == KEYS
    assert all(type(v) is int for v in r.values())
    assert r["exact_errors"] == 0
    # Random cases alternate orientation and incircle, as do constructed ones.
    assert (r["orientation_cases"], r["incircle_cases"]) == (1500, 1500)
    assert r["orientation_cases"] + r["incircle_cases"] == 3000
    assert r["filter_accepts"] + r["filter_rejects"] == 3000
    assert r["filter_rejects"] == r["adaptive_accepts"] + r["full_expansions"]
    assert (r["random_cases"], r["adversarial_cases"], r["seed"]) == (2000, 1000, 0)
    # The constructed cases defeat the plain formula and need the later stages.
    assert r["ablation_errors"] > 0
    assert r["adaptive_accepts"] > 0 and r["full_expansions"] > 0


def test_seed_zero_runs_the_cases_of_seed_one():
    zero = report(random_cases=2000, adversarial_cases=1000, seed=0)
    one = report(random_cases=2000, adversarial_cases=1000, seed=1)
    assert zero.pop("seed") == 0 and one.pop("seed") == 1
    assert zero == one
    assert report(300, 200, 5) == report(300, 200, 5)


@pytest.mark.parametrize("random_cases, adversarial_cases, orientation, incircle", [
    (0, 0, 0, 0), (1, 0, 1, 0), (2, 0, 1, 1), (0, 1, 1, 0), (3, 4, 4, 3),
])
def test_case_counts(random_cases, adversarial_cases, orientation, incircle):
    r = report(random_cases, adversarial_cases, seed=2**64 - 1)
    assert (r["orientation_cases"], r["incircle_cases"]) == (orientation, incircle)
    assert r["filter_accepts"] + r["filter_rejects"] == random_cases + adversarial_cases
    assert r["exact_errors"] == 0
    assert r["seed"] == 2**64 - 1
    if random_cases == adversarial_cases == 0:
        assert all(v == 0 for k, v in r.items() if k != "seed")


@pytest.mark.parametrize("kwargs, error, name", [
    ({"random_cases": -1}, OverflowError, "random_cases"),
    ({"adversarial_cases": 2**64}, OverflowError, "adversarial_cases"),
    ({"seed": -5}, OverflowError, "seed"),
    ({"random_cases": 1.0}, TypeError, "random_cases"),
    ({"adversarial_cases": "10"}, TypeError, "adversarial_cases"),
    ({"seed": None}, TypeError, "seed"),
    ({"seed": True}, TypeError, "seed"),
])
def test_argument_errors_name_the_parameter(kwargs, error, name):
    # Refused before any case runs: a huge count alongside costs nothing.
    args = {"random_cases": 2**64 - 1, "adversarial_cases": 2**64 - 1, "seed": 0}
    if name == "random_cases":
        args.pop("adversarial_cases")
    args.update(kwargs)
    with pytest.raises(error, match=f"argument '{name}'"):
        report(**args)


def test_the_interpreter_lock_is_released_while_cases_run():
    # This thread wakes from short sleeps and notes the time of each wake-up
    # while the call runs in another. Python code runs only with the lock, so
    # had the call held it, no wake-up could be noted between the call's start
    # and end, however long it took or however loaded the machine: at most one
    # or two at each edge, where the worker still runs Python code. Released,
    # this thread wakes hundreds of times during the second the call takes
    # here; a busy machine that delays every wake-up tenfold leaves plenty.
    window = {}

    def run():
        window["start"] = time.perf_counter()
        window["r"] = report(random_cases=400000, adversarial_cases=0, seed=3)
        window["end"] = time.perf_counter()

    worker = threading.Thread(target=run)
    wakes = []
    worker.start()
    while worker.is_alive():
        time.sleep(0.001)
        wakes.append(time.perf_counter())
    worker.join()
    assert window["r"]["orientation_cases"] == 200000
    assert sum(window["start"] < t < window["end"] for t in wakes) >= 20


# --- an independent recount --------------------------------------------------
# The report's cases regenerated here, their exact signs computed with
# fractions.Fraction (exact for doubles) and the plain formulas in Python's
# floats: the report's count of plain-formula disagreements must match ours,
# which it can only do if its own exact oracle gives the same signs.

MASK = 2**64 - 1


class Generator:
    def __init__(self, seed):
        self.x = seed or 1

    def next(self):
        x = self.x
        x ^= (x << 13) & MASK
        x ^= x >> 7
        x ^= (x << 17) & MASK
        self.x = x
        return x

    def coordinate(self):
        signed = self.next()
        if signed >= 2**63:
            signed -= 2**64
        remainder = abs(signed) % 2000001
        return float((remainder if signed >= 0 else -remainder) - 1000000)


def bump(z, m):
    return struct.unpack("<d", struct.pack("<Q", struct.unpack("<Q", struct.pack("<d", z))[0] + m))[0]


def sign(v):
    return (v > 0) - (v < 0)


def orientation_signs(ax, ay, bx, by, cx, cy):
    fa, fb, fc = (Fraction(ax), Fraction(ay)), (Fraction(bx), Fraction(by)), (Fraction(cx), Fraction(cy))
    exact = (fa[0] - fc[0]) * (fb[1] - fc[1]) - (fa[1] - fc[1]) * (fb[0] - fc[0])
    plain = (by - cy) * (ax - cx) - (bx - cx) * (ay - cy)
    return sign(exact), sign(plain)


def incircle_value(ax, ay, bx, by, cx, cy, dx, dy):
    adx, ady, bdx, bdy, cdx, cdy = ax - dx, ay - dy, bx - dx, by - dy, cx - dx, cy - dy
    alift, blift, clift = adx * adx + ady * ady, bdx * bdx + bdy * bdy, cdx * cdx + cdy * cdy
    return clift * (adx * bdy - bdx * ady) + (blift * (cdx * ady - adx * cdy) + alift * (bdx * cdy - cdx * bdy))


def incircle_signs(*coordinates):
    exact = incircle_value(*map(Fraction, coordinates))
    return sign(exact), sign(incircle_value(*coordinates))


def recount(random_cases, adversarial_cases, seed):
    g = Generator(seed)
    counts = {"orientation_cases": 0, "incircle_cases": 0, "ablation_errors": 0, "zero_signs": 0}

    def tally(kind, signs):
        exact, plain = signs
        counts[kind] += 1
        counts["ablation_errors"] += plain != exact
        counts["zero_signs"] += exact == 0

    for i in range(random_cases):
        if i % 2 == 0:
            tally("orientation_cases", orientation_signs(*(g.coordinate() for _ in range(6))))
        else:
            tally("incircle_cases", incircle_signs(*(g.coordinate() for _ in range(8))))
    for j in range(adversarial_cases):
        v = float(2**27 + (g.next() & 4095))
        m = j % 5
        if j % 2 == 0:
            tally("orientation_cases", orientation_signs(0.0, 0.0, v + 1, v, bump(v + 2, m), v + 1))
        else:
            tally("incircle_cases", incircle_signs(v, 0.0, 0.0, v, -v, 0.0, 0.0, -bump(v, m)))
    return counts


@pytest.mark.parametrize("random_cases, adversarial_cases, seed", [(600, 400, 7), (1000, 0, 853590494)])
def test_rational_recount_agrees(random_cases, adversarial_cases, seed):
    ours = recount(random_cases, adversarial_cases, seed)
    theirs = report(random_cases, adversarial_cases, seed)
    for key in ("orientation_cases", "incircle_cases", "ablation_errors"):
        assert theirs[key] == ours[key], key
    assert theirs["exact_errors"] == 0
    if adversarial_cases:
        # The cocircular constructions (odd j with j mod 5 = 0) are exact
        # zeros.
        assert ours["zero_signs"] >= adversarial_cases // 10
        assert ours["ablation_errors"] > 0
