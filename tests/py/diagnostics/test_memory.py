import inspect
import json

import pytest

import _quarvex
from helpers import run_python

LIMIT = 536870912
METRIC_KEYS = [
    "buffer_count", "texture_count", "buffer_bytes", "texture_bytes", "host_visible_bytes", "total_bytes",
    "peak_host_visible_bytes", "peak_total_bytes", "limit_bytes", "within_budget", "utilization_ratio",
    "resident_tiles", "resident_tile_bytes",
    "resident_tiles_albedo", "resident_bytes_albedo", "resident_tiles_normal", "resident_bytes_normal",
    "resident_tiles_mask", "resident_bytes_mask", "resident_tiles_height", "resident_bytes_height",
    "staging_bytes_in_flight", "staging_ring_count", "staging_buffer_size", "staging_buffer_stalls",
    "budget_policy",
]


@pytest.fixture
def enforce_afterwards():
    """The policy is process-wide: every test leaves it at the default."""
    yield
    _quarvex.set_memory_budget_policy("enforce")


def test_a_fresh_process_reports_the_default_budget():
    result = run_python("""
        import json, _quarvex
        print(json.dumps(list(_quarvex.global_memory_metrics().items())))
        print(_quarvex.get_memory_budget_policy())
    """)
    assert result.returncode == 0, result.stderr
    metrics_line, policy = result.stdout.splitlines()
    metrics = dict(json.loads(metrics_line))
    assert [key for key, _ in json.loads(metrics_line)] == METRIC_KEYS
    assert metrics["budget_policy"] == "enforce" and policy == "enforce"
    assert metrics["limit_bytes"] == LIMIT
    assert metrics["within_budget"] is True
    assert metrics["utilization_ratio"] == 0.0
    assert all(type(metrics[key]) is int for key in METRIC_KEYS
               if key not in ("within_budget", "utilization_ratio", "budget_policy"))


def test_the_policy_switches_and_is_reported(enforce_afterwards):
    assert _quarvex.set_memory_budget_policy("warn") == "warn"
    assert _quarvex.get_memory_budget_policy() == "warn"
    assert _quarvex.global_memory_metrics()["budget_policy"] == "warn"
    assert _quarvex.set_memory_budget_policy("enforce") == "enforce"
    assert _quarvex.get_memory_budget_policy() == "enforce"


@pytest.mark.parametrize("text, quoted", [("Warn", '"Warn"'), ("warn ", '"warn "'), ("", '""'),
                                          ('en"force\n', '"en\\"force\\n"')])
def test_unknown_policy_texts_are_refused_and_change_nothing(enforce_afterwards, text, quoted):
    _quarvex.set_memory_budget_policy("warn")
    with pytest.raises(ValueError) as err:
        _quarvex.set_memory_budget_policy(text)
    assert str(err.value) == f"Unknown memory budget policy {quoted}; expected 'enforce' or 'warn'"
    assert _quarvex.get_memory_budget_policy() == "warn"


def test_a_policy_that_is_not_text_is_a_type_error():
    with pytest.raises(TypeError, match="policy"):
        _quarvex.set_memory_budget_policy(1)


def over_budget_request():
    """Bytes one past what the budget has left."""
    return LIMIT - _quarvex.global_memory_metrics()["host_visible_bytes"] + 1


def test_enforce_refuses_an_over_budget_request_before_creating_anything():
    before = _quarvex.global_memory_metrics()
    requested = over_budget_request()
    with pytest.raises(_quarvex.MemoryBudgetExceeded) as err:
        _quarvex.request_host_visible_allocation_for_test(requested, "pytest.too_big")
    assert str(err.value).startswith(
        f"Memory budget exceeded: allocation 'pytest.too_big' requesting {requested} bytes would exceed the "
        f"512 MiB host-visible limit (current: {before['host_visible_bytes']} bytes); top consumers: ")
    after = _quarvex.global_memory_metrics()
    assert after["buffer_count"] == before["buffer_count"]
    assert after["peak_host_visible_bytes"] == before["peak_host_visible_bytes"]


def test_warn_lets_the_request_pass_and_only_the_peak_remembers_it(enforce_afterwards):
    _quarvex.set_memory_budget_policy("warn")
    before = _quarvex.global_memory_metrics()
    requested = over_budget_request()
    assert _quarvex.request_host_visible_allocation_for_test(requested, "pytest.warned") is None
    after = _quarvex.global_memory_metrics()
    assert after["peak_host_visible_bytes"] >= before["host_visible_bytes"] + requested
    assert after["host_visible_bytes"] == before["host_visible_bytes"]
    assert after["buffer_count"] == before["buffer_count"]


def test_a_request_beyond_what_the_process_can_obtain_is_memory_error_under_warn(enforce_afterwards):
    # No machine has 4 EiB: warn lets it pass the budget, not past the memory
    # left, and the refusal is the ordinary MemoryError.
    requested = 2 ** 62
    before = _quarvex.global_memory_metrics()
    _quarvex.set_memory_budget_policy("warn")
    with pytest.raises(MemoryError) as err:
        _quarvex.request_host_visible_allocation_for_test(requested, "pytest.no_machine")
    assert str(err.value).startswith(f"allocation 'pytest.no_machine' requesting {requested} bytes exceeds the ")
    assert str(err.value).endswith(" bytes this process can still obtain: Cannot allocate memory (os error 12)")
    _quarvex.set_memory_budget_policy("enforce")
    with pytest.raises(_quarvex.MemoryBudgetExceeded):
        _quarvex.request_host_visible_allocation_for_test(requested, "pytest.no_machine")
    assert _quarvex.global_memory_metrics()["peak_host_visible_bytes"] == before["peak_host_visible_bytes"]


def test_a_request_of_zero_bytes_succeeds():
    before = _quarvex.global_memory_metrics()["host_visible_bytes"]
    assert _quarvex.request_host_visible_allocation_for_test(0, "pytest.empty") is None
    assert _quarvex.global_memory_metrics()["host_visible_bytes"] == before


@pytest.mark.parametrize("args, error, names", [
    ((1.5, "x"), TypeError, "bytes"),
    (("1", "x"), TypeError, "bytes"),
    ((-1, "x"), OverflowError, None),
    ((2 ** 64, "x"), OverflowError, None),
    ((1, b"x"), TypeError, "label"),
])
def test_request_arguments_are_checked(args, error, names):
    with pytest.raises(error) as err:
        _quarvex.request_host_visible_allocation_for_test(*args)
    if names:
        assert names in str(err.value)


def test_request_helper_documentation():
    fn = _quarvex.request_host_visible_allocation_for_test
    assert str(inspect.signature(fn)) == "(bytes, label)"
    assert fn.__doc__ == (
        "RERORU test helper: request a host-visible allocation of `bytes` through the\n"
        "tracked-buffer path and immediately drop it. Under the `enforce` policy an\n"
        "over-budget request raises `MemoryBudgetExceeded`; otherwise returns None.")
