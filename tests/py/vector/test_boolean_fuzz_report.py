"""_davivive_boolean_fuzz_report: the exact overlay's deterministic fuzz
stream, run twice with equal digests, with no errors, crashes or bound
violations, and its oracle phase against an independent polygon library."""
import hashlib
import threading

import pytest

import _quarvex as q

KEYS = ["cases", "operations", "errors", "panics", "invalid_outputs", "snap_bound_violations",
        "conservation_violations", "max_snap_motion", "max_snap_bound", "max_conservation_error",
        "max_conservation_bound", "first_error", "hash_a", "hash_b", "seed", "oracle_enabled", "oracle_cases",
        "oracle_disagreements", "exact_benchmark_ms", "geo_benchmark_ms", "benchmark_ratio"]
TIMINGS = {"exact_benchmark_ms", "geo_benchmark_ms", "benchmark_ratio"}
COUNTS = ["errors", "panics", "invalid_outputs", "snap_bound_violations", "conservation_violations",
          "oracle_disagreements"]
EMPTY_DIGEST = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"


def test_documentation_and_defaults():
    # The four-line docstring: Python shows its signature line apart.
    assert q._davivive_boolean_fuzz_report.__text_signature__ == "(cases=100000, seed=4995973356563219777)"
    assert q._davivive_boolean_fuzz_report.__doc__ == "Run the deterministic 100k-pair boolean topology hard gate twice."
    assert 4995973356563219777 == 0x4555434C49444541


def test_no_cases_still_runs_the_oracle_phase():
    out = q._davivive_boolean_fuzz_report(0, seed=5)
    assert list(out) == KEYS
    assert out["cases"] == 0 and out["seed"] == 5
    assert [out[k] for k in ["operations"] + COUNTS] == [0] * 7
    assert [out[k] for k in ["max_snap_motion", "max_snap_bound", "max_conservation_error",
                             "max_conservation_bound"]] == [0.0] * 4
    assert out["first_error"] is None
    assert out["hash_a"] == out["hash_b"] == EMPTY_DIGEST == hashlib.sha256(b"").hexdigest()
    assert out["oracle_enabled"] is True and out["oracle_cases"] == 2000
    assert out["exact_benchmark_ms"] > 0 and out["geo_benchmark_ms"] > 0
    assert out["benchmark_ratio"] == out["exact_benchmark_ms"] / out["geo_benchmark_ms"]


@pytest.fixture(scope="module")
def six_hundred():
    return {seed: q._davivive_boolean_fuzz_report(cases=600, seed=seed) for seed in (0, 1)}


def test_six_hundred_cases_are_clean_and_deterministic(six_hundred):
    out = six_hundred[1]
    assert out["operations"] == 2400
    assert {k: out[k] for k in COUNTS} == {k: 0 for k in COUNTS}
    assert out["first_error"] is None
    assert out["hash_a"] == out["hash_b"] != EMPTY_DIGEST
    assert 0.0 < out["max_snap_motion"] <= out["max_snap_bound"]
    assert 0.0 < out["max_conservation_error"] <= out["max_conservation_bound"]


def test_seed_zero_is_seed_one(six_hundred):
    zero, one = six_hundred[0], six_hundred[1]
    assert zero["seed"] == 0 and one["seed"] == 1
    differing = {k for k in KEYS if zero[k] != one[k]}
    assert differing <= {"seed"} | TIMINGS


def test_another_seed_is_another_stream():
    out = q._davivive_boolean_fuzz_report(12, seed=2)
    assert out["operations"] == 48 and out["errors"] == 0
    assert out["hash_a"] == out["hash_b"]
    assert out["hash_a"] != q._davivive_boolean_fuzz_report(12, seed=3)["hash_a"]


@pytest.mark.parametrize("arguments, name, error", [
    ({"cases": -1}, "cases", OverflowError),
    ({"cases": 2 ** 64}, "cases", OverflowError),
    ({"seed": 2 ** 64}, "seed", OverflowError),
    ({"cases": 1.5}, "cases", TypeError),
    ({"cases": 0, "seed": "1"}, "seed", TypeError),
])
def test_arguments_outside_the_unsigned_range_are_refused(arguments, name, error):
    with pytest.raises(error, match=name):
        q._davivive_boolean_fuzz_report(**arguments)


def test_runs_without_the_interpreter_lock():
    # While the report computes, another Python thread gets to run.
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.001)

    thread = threading.Thread(target=tick)
    thread.start()
    try:
        before = len(ticks)
        q._davivive_boolean_fuzz_report(0)
        during = len(ticks) - before
    finally:
        stop.set()
        thread.join()
    assert during > 5
