"""_reserve_label_depth_host_allocation: a booking in the ledger and the
host-visible budget, held by a _LabelDepthHostAllocation until closed or
collected."""
import gc

import pytest

import quarvex._quarvex as q
from helpers import run_python

LIMIT = 512 * 1024 * 1024


def host_visible():
    metrics = q.global_memory_metrics()
    return metrics["host_visible_bytes"], metrics["buffer_count"]


def consumers():
    """The ledger's labels with their booked bytes, as a refused booking lists them."""
    with pytest.raises(q.MemoryBudgetExceeded) as refused:
        q._reserve_label_depth_host_allocation(2**62, "over")
    return str(refused.value).split("top consumers: ")[1]


# A refused booking lists the ledger's largest entries only: in a process
# that has rendered, small bookings rank below the GPU resources, so their
# labels are read in a fresh interpreter.
LABELS_IN_A_FRESH_PROCESS = """
import pytest
import quarvex._quarvex as q

def consumers():
    try:
        q._reserve_label_depth_host_allocation(2**62, "over")
    except q.MemoryBudgetExceeded as refused:
        return str(refused).split("top consumers: ")[1]
    raise AssertionError("the huge booking was not refused")

q.set_memory_budget_policy("enforce")
a = q._reserve_label_depth_host_allocation(4096, "label-depth-a")
assert "label-depth-a=4096" in consumers(), consumers()
a.close()
assert "label-depth-a" not in consumers(), consumers()
zero = q._reserve_label_depth_host_allocation(0, "label-depth-zero")
assert "label-depth-zero=0" in consumers(), consumers()
first = q._reserve_label_depth_host_allocation(100, "label-depth-shared")
second = q._reserve_label_depth_host_allocation(50, "label-depth-shared")
assert "label-depth-shared=150" in consumers(), consumers()
first.close()
assert "label-depth-shared=50" in consumers(), consumers()
print("ok")
"""


def test_bookings_are_listed_under_their_labels_until_closed():
    done = run_python(LABELS_IN_A_FRESH_PROCESS)
    assert done.returncode == 0 and done.stdout.strip() == "ok", done.stderr


@pytest.fixture
def enforced():
    # Earlier tests' garbage would otherwise be released in the middle of a
    # test's before-and-after comparison.
    gc.collect()
    before = q.get_memory_budget_policy()
    q.set_memory_budget_policy("enforce")
    yield
    q.set_memory_budget_policy(before)


def test_a_reservation_books_its_size_until_closed_once(enforced):
    bytes_before, count_before = host_visible()
    a = q._reserve_label_depth_host_allocation(4096, "label-depth-a")
    assert host_visible() == (bytes_before + 4096, count_before + 1)
    assert (a.bytes, a.active) == (4096, True)
    assert repr(a) == "_LabelDepthHostAllocation(bytes=4096, active=true)"
    assert a.close() is True
    assert host_visible() == (bytes_before, count_before)
    assert a.close() is False
    assert (a.bytes, a.active) == (4096, False)
    assert repr(a) == "_LabelDepthHostAllocation(bytes=4096, active=false)"
    del a
    gc.collect()
    assert host_visible() == (bytes_before, count_before)


def test_zero_bytes_and_two_bookings_under_one_label_are_separate_entries(enforced):
    bytes_before, count_before = host_visible()
    zero = q._reserve_label_depth_host_allocation(0, "label-depth-zero")
    first = q._reserve_label_depth_host_allocation(100, "label-depth-shared")
    second = q._reserve_label_depth_host_allocation(50, "label-depth-shared")
    assert host_visible() == (bytes_before + 150, count_before + 3)
    assert first.close()
    assert second.active
    assert host_visible() == (bytes_before + 50, count_before + 2)
    del second, zero
    assert host_visible() == (bytes_before, count_before)


def test_dropping_the_last_reference_releases_an_active_booking(enforced):
    bytes_before, _ = host_visible()
    held = [q._reserve_label_depth_host_allocation(1 << 20, "label-depth-dropped")]
    assert host_visible()[0] == bytes_before + (1 << 20)
    held.clear()
    assert host_visible()[0] == bytes_before


def test_a_booking_beyond_the_budget_is_refused_under_enforce_and_booked_under_warn(enforced):
    bytes_before, count_before = host_visible()
    with pytest.raises(q.MemoryBudgetExceeded, match="^Memory budget exceeded: allocation 'label-depth-big'"):
        q._reserve_label_depth_host_allocation(LIMIT + 1, "label-depth-big")
    assert host_visible() == (bytes_before, count_before)
    q.set_memory_budget_policy("warn")
    big = q._reserve_label_depth_host_allocation(LIMIT + 1, "label-depth-big")
    assert host_visible()[0] == bytes_before + LIMIT + 1
    assert big.close()
    assert host_visible() == (bytes_before, count_before)


@pytest.mark.parametrize("args, error, name", [
    ((-1, "x"), OverflowError, "bytes"),
    ((2**64, "x"), OverflowError, "bytes"),
    ((1.0, "x"), TypeError, "bytes"),
    ((True, "x"), TypeError, "bytes"),
    ((1, b"x"), TypeError, "label"),
    ((1, None), TypeError, "label"),
])
def test_arguments_are_converted_strictly(args, error, name):
    before = host_visible()
    with pytest.raises(error, match=f"'{name}'"):
        q._reserve_label_depth_host_allocation(*args)
    assert host_visible() == before


def test_the_class_has_no_constructor_and_read_only_undocumented_properties():
    with pytest.raises(TypeError, match="No constructor defined"):
        q._LabelDepthHostAllocation()
    a = q._reserve_label_depth_host_allocation(1, "label-depth-props")
    for name in ("bytes", "active"):
        assert getattr(q._LabelDepthHostAllocation, name).__doc__ is None
        with pytest.raises(AttributeError):
            setattr(a, name, 0)
    assert a.close()


def test_documentation_and_registration():
    assert q._reserve_label_depth_host_allocation.__text_signature__ == "(bytes, label)"
    assert q._reserve_label_depth_host_allocation.__doc__ == (
        "Internal scoped host-visible reservation for compile-time label depth\n"
        "arrays. The returned object holds the authoritative tracker entry until\n"
        "`close()` or garbage collection.")
    assert q._LabelDepthHostAllocation.__doc__ == (
        "Internal scoped reservation used by `_DepthOcclusionSampler`. It is not\n"
        "re-exported from the public `quarvex` package.")
    assert q._LabelDepthHostAllocation.close.__text_signature__ == "($self)"
    assert q._LabelDepthHostAllocation.close.__doc__ == "Release now; returns true exactly once."
    assert q._LabelDepthHostAllocation.__module__ == "quarvex._quarvex"
    order = list(vars(q))
    assert order.index("ShapedText") < order.index("_reserve_label_depth_host_allocation") < order.index("declutter")
    labels = ["LabelStyle", "LabelFlags", "LabelRationale", "_LabelDepthHostAllocation"]
    assert sorted(labels, key=order.index) == labels
