"""declutter and declutter_optimal: argument checks, the choice of boxes,
the certified gap, the node budget and the rationale records."""
import math
import random

import pytest

import quarvex._quarvex as q

EMPTY_SOLVER_LINE = ("solver: 0 nodes explored, certified=true, budget_exhausted=false, objective=0.000, "
                     "upper_bound=0.000, gap=0.000000 (tolerance 0.020000)")


def box(label, index, bounds, weight=1.0, visible=True):
    return (label, index, tuple(float(v) for v in bounds), weight, visible)


# Label 1 overlaps labels 2 and 3, which do not overlap each other.
THREE = [box(1, 0, (0, 0, 10, 10), 3.0), box(2, 0, (8, 0, 20, 10), 2.0), box(3, 0, (-10, 0, 2, 10), 2.0)]


def solver_record(rationale):
    record = rationale.records()[-1]
    assert record["kind"] == "solver"
    return record


def test_an_empty_solve_is_certified_with_one_solver_record():
    placements, gap, rationale = q.declutter_optimal([])
    assert (placements, gap) == ([], 0.0)
    assert len(rationale) == 1
    assert repr(rationale) == "LabelRationale(1 records)"
    assert rationale.render() == [EMPTY_SOLVER_LINE]


def test_invisible_candidates_are_only_recorded():
    placements, gap, rationale = q.declutter_optimal(
        [box(4, 1, (0, 0, 5, 5), visible=False), box(2, 0, (0, 0, 5, 5), 9.0, visible=False)])
    assert (placements, gap) == ([], 0.0)
    assert rationale.render() == ["label 2 candidate 0 excluded by the caller-supplied visibility gate",
                                  "label 4 candidate 1 excluded by the caller-supplied visibility gate",
                                  EMPTY_SOLVER_LINE]
    assert rationale.records()[1] == {"kind": "visibility_filtered_candidate", "label_id": 4, "candidate_index": 1}


def test_the_search_beats_the_greedy_choice_at_tolerance_zero():
    placements, gap, rationale = q.declutter_optimal(THREE, gap_tolerance=0.0)
    assert placements == [(2, 0), (3, 0)]
    assert gap == 0.0
    solver = solver_record(rationale)
    assert (solver["objective"], solver["upper_bound"], solver["certified"]) == (4.0, 4.0, True)


def test_a_tolerance_keeps_the_greedy_choice_with_its_certified_gap():
    placements, gap, rationale = q.declutter_optimal(THREE, gap_tolerance=0.3)
    assert placements == [(1, 0)]
    assert gap == 0.25
    solver = solver_record(rationale)
    assert (solver["certified"], solver["budget_exhausted"]) == (True, False)
    assert (solver["objective"], solver["upper_bound"]) == (3.0, 4.0)


def test_of_equal_totals_the_solution_with_more_labels_wins():
    # Label 1 (weight 4) against labels 2 and 3 (2 each): both choices total 4.
    candidates = [box(1, 0, (0, 0, 10, 10), 4.0), box(2, 0, (8, 0, 20, 10), 2.0), box(3, 0, (-10, 0, 2, 10), 2.0)]
    assert q.declutter_optimal(candidates, gap_tolerance=0.0)[0] == [(2, 0), (3, 0)]


def test_the_input_order_does_not_matter():
    rng = random.Random(5)
    candidates = [box(label, index, (rng.uniform(0, 40), rng.uniform(0, 40), rng.uniform(0, 40), rng.uniform(0, 40)),
                      rng.choice([0.5, 1.0, 2.0]), visible=rng.random() > 0.1)
                  for label in range(1, 9) for index in range(3)]
    candidates = [c for c in candidates if abs(c[2][0] - c[2][2]) > 1 and abs(c[2][1] - c[2][3]) > 1]
    first = q.declutter_optimal(candidates, gap_tolerance=0.0)
    for seed in range(3):
        shuffled = candidates[:]
        random.Random(seed).shuffle(shuffled)
        again = q.declutter_optimal(shuffled, gap_tolerance=0.0)
        assert again[:2] == first[:2]
        assert again[2].records() == first[2].records()
        assert again[2].render() == first[2].render()


@pytest.mark.parametrize("second, margin, placed", [
    ((10, 0, 20, 10), 0.0, [(1, 0)]),            # a shared edge conflicts
    ((10, 10, 20, 20), 0.0, [(1, 0)]),           # so does a shared corner
    ((10.0625, 0, 20, 10), 0.0, [(1, 0), (2, 0)]),
    ((10.0625, 0, 20, 10), 0.0625, [(1, 0)]),    # the margin closes the gap
    ((10.125, 0, 20, 10), 0.0625, [(1, 0), (2, 0)]),
    ((10.0625, 0, 20, 10), -0.0, [(1, 0), (2, 0)]),
    ((1e16, 1e16, 2e16, 2e16), 5.7e17, [(1, 0)]),  # a margin near the coordinate range does not wrap
    ((1e16, 1e16, 2e16, 2e16), 1e15, [(1, 0), (2, 0)]),
])
def test_boxes_are_closed_and_grown_by_the_margin(second, margin, placed):
    candidates = [box(1, 0, (0, 0, 10, 10), 2.0), box(2, 0, second, 1.0)]
    assert q.declutter_optimal(candidates, margin=margin)[0] == placed


def test_swapped_corners_are_the_same_box():
    other = box(2, 0, (5, 5, 15, 15), 1.0)
    swapped = q.declutter_optimal([box(1, 0, (10, 10, 0, 0), 2.0), other])[2].records()
    plain = q.declutter_optimal([box(1, 0, (0, 0, 10, 10), 2.0), other])[2].records()
    assert swapped == plain
    assert swapped[0]["displaced"][0]["overlap_area_px"] == 25.0


CANDIDATE_ERRORS = [
    ((0, 0, 0.01, 10), 1.0, "candidate (7, 2): bounds must remain non-degenerate after quantization"),
    ((0, 0, 10, 10), -1e-300, "candidate (7, 2): weight must be non-negative"),
    ((0, 0, 1e39, 10), 1.0, "candidate (7, 2): bounds must be finite"),
    ((0, math.nan, 10, 10), 1.0, "candidate (7, 2): bounds must be finite"),
    ((0, 0, 10, 10), math.inf, "candidate (7, 2): weight must be finite"),
    ((0, 0, 10, 10), math.nan, "candidate (7, 2): weight must be finite"),
    ((0, 0, 3e38, 10), 1.0, "candidate (7, 2): quantized value is out of range"),
    ((0, 0, 10, 10), 1e300, "candidate (7, 2): quantized value is out of range"),
]


@pytest.mark.parametrize("bounds, weight, message", CANDIDATE_ERRORS)
def test_a_bad_candidate_is_named(bounds, weight, message):
    with pytest.raises(ValueError) as caught:
        q.declutter_optimal([box(1, 0, (0, 0, 1, 1)), box(7, 2, bounds, weight)])
    assert str(caught.value) == message


@pytest.mark.parametrize("bounds, weight", [((0.02, 0, 0.06, 10), 1.0), ((0, 0, 10, 10), -0.0)])
def test_values_at_the_edge_of_validity_pass(bounds, weight):
    assert q.declutter_optimal([box(7, 2, bounds, weight)])[0] == [(7, 2)]


@pytest.mark.parametrize("kwargs, message", [
    ({"margin": 1e39}, "margin must be finite and >= 0"),
    ({"margin": -1e-30}, "margin must be finite and >= 0"),
    ({"margin": math.nan}, "margin must be finite and >= 0"),
    ({"gap_tolerance": 1.0000001}, "gap_tolerance must be within [0.0, 1.0]"),
    ({"gap_tolerance": math.nan}, "gap_tolerance must be within [0.0, 1.0]"),
    ({"gap_tolerance": -0.1}, "gap_tolerance must be within [0.0, 1.0]"),
    ({"margin": 3e38}, "invalid solver configuration: margin exceeds the quantized coordinate range"),
])
def test_bad_settings_are_refused(kwargs, message):
    with pytest.raises(ValueError) as caught:
        q.declutter_optimal(THREE, **kwargs)
    assert str(caught.value) == message


@pytest.mark.parametrize("kwargs", [{"margin": -0.0}, {"gap_tolerance": 0.0}, {"gap_tolerance": 1.0}])
def test_settings_at_their_limits_pass(kwargs):
    assert q.declutter_optimal(THREE, **kwargs)[0]


def test_the_settings_are_checked_before_the_candidates():
    with pytest.raises(ValueError, match="gap_tolerance"):
        q.declutter_optimal([box(7, 2, (0, 0, 0, 0))], gap_tolerance=2.0)


@pytest.mark.parametrize("visible", [True, False])
def test_a_duplicated_identity_is_refused_even_when_invisible(visible):
    with pytest.raises(ValueError) as caught:
        q.declutter_optimal([box(7, 2, (0, 0, 1, 1)), box(7, 2, (5, 5, 6, 6), visible=visible)])
    assert str(caught.value) == "candidate (7, 2): candidate identity is duplicated"


@pytest.mark.parametrize("candidates, error", [
    ([(1, 0, (0.0, 0.0, 1.0, 1.0), 1.0)], TypeError),
    ([(1, 0, (0.0, 0.0, 1.0, 1.0), 1.0, 1)], TypeError),
    ([[1, 0, (0.0, 0.0, 1.0, 1.0), 1.0, True]], TypeError),
    ([(1, 0, (0.0, 0.0, 1.0), 1.0, True)], TypeError),
    ([(1, 0, (0.0, "a", 1.0, 1.0), 1.0, True)], TypeError),
    ([(1, 0, (0.0, 0.0, 1.0, 1.0), "1", True)], TypeError),
    ("abcde", TypeError),
    (None, TypeError),
    ([(2 ** 64, 0, (0.0, 0.0, 1.0, 1.0), 1.0, True)], OverflowError),
    ([(-1, 0, (0.0, 0.0, 1.0, 1.0), 1.0, True)], OverflowError),
    ([(1, 2 ** 32, (0.0, 0.0, 1.0, 1.0), 1.0, True)], OverflowError),
])
def test_conversion_errors(candidates, error):
    with pytest.raises(error):
        q.declutter_optimal(candidates)


def test_numpy_booleans_and_integral_floats_convert():
    numpy = pytest.importorskip("numpy")
    placed = q.declutter_optimal([(2 ** 64 - 1, 2 ** 32 - 1, (0, 0, 1, 1), 1, numpy.bool_(True))])[0]
    assert placed == [(2 ** 64 - 1, 2 ** 32 - 1)]


def test_a_zero_budget_returns_the_greedy_choice_uncertified():
    placements, gap, rationale = q.declutter_optimal(THREE, gap_tolerance=0.0, node_budget=0)
    assert placements == [(1, 0)]
    solver = solver_record(rationale)
    assert (solver["certified"], solver["budget_exhausted"], solver["nodes_explored"]) == (False, True, 0)
    assert solver["upper_bound"] == 7.0  # every label's best weight
    assert gap == pytest.approx(4 / 7)


def grid_instance(seed, labels=12, per_label=3):
    rng = random.Random(seed)
    out = []
    for label in range(labels):
        for index in range(per_label):
            x, y = rng.randrange(0, 60), rng.randrange(0, 60)
            out.append(box(label, index, (x, y, x + rng.randrange(4, 20), y + rng.randrange(2, 8)),
                           rng.choice([1.0, 1.5, 2.0, 3.0])))
    return out


def test_a_budget_of_the_unlimited_node_count_gives_the_same_certified_result():
    candidates = grid_instance(11)
    unlimited = q.declutter_optimal(candidates, gap_tolerance=0.0)
    nodes = solver_record(unlimited[2])["nodes_explored"]
    assert nodes > 10
    budgeted = q.declutter_optimal(candidates, gap_tolerance=0.0, node_budget=nodes)
    assert budgeted[:2] == unlimited[:2]
    assert budgeted[2].records() == unlimited[2].records()
    short = q.declutter_optimal(candidates, gap_tolerance=0.0, node_budget=nodes - 1)
    assert solver_record(short[2])["budget_exhausted"] is True


@pytest.mark.parametrize("algorithm", ["greedy", "Optimal", "optimal ", 'a"b\\'])
def test_declutter_names_only_the_optimal_algorithm(algorithm):
    quoted = '"' + algorithm.replace("\\", "\\\\").replace('"', '\\"') + '"'
    with pytest.raises(ValueError) as caught:
        q.declutter(THREE, algorithm)
    assert str(caught.value) == "unsupported typed declutter algorithm " + quoted


def test_declutter_converts_every_argument_before_naming_the_algorithm():
    with pytest.raises(TypeError):
        q.declutter("abc", "greedy")
    with pytest.raises(TypeError):
        q.declutter(THREE, 3)


def test_declutter_is_declutter_optimal():
    for kwargs in ({}, {"gap_tolerance": 0.3}, {"node_budget": 2, "margin": 1.0}):
        generic = q.declutter(THREE, **kwargs)
        optimal = q.declutter_optimal(THREE, **kwargs)
        assert generic[:2] == optimal[:2]
        assert generic[2].render() == optimal[2].render()


def test_signatures_and_documentation():
    assert q.declutter_optimal.__text_signature__ == "(candidates, gap_tolerance=0.02, node_budget=None, margin=0.0)"
    assert q.declutter.__text_signature__ == (
        '(candidates, algorithm="optimal", gap_tolerance=0.02, node_budget=None, margin=0.0)')
    assert q.declutter_optimal.__doc__.startswith(
        "VODEZAZIDEDI-ZODAZ: bounded-optimal label declutter solve.\n\n")
    assert "(honest \u2014 larger \u2014\nwhen the node budget was exhausted)" in q.declutter_optimal.__doc__
    assert q.declutter.__doc__.endswith("compatibility alias with the same inputs and outputs.")
    assert q.LabelRationale.__doc__ == (
        "Grounded rationale for a bounded-optimal declutter solve.\n\nHolds the typed decision records emitted by "
        "the solver; every rendered\nline derives solely from these records (never a post-hoc narrative).")
    assert q.LabelRationale.render.__text_signature__ == "($self)"
    assert q.LabelRationale.records.__doc__.endswith('Typed decision records as a list of dicts (each with a "kind" key).')


def test_label_rationale_has_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined"):
        q.LabelRationale()


def test_a_lone_placed_label_has_no_displaced_part():
    rationale = q.declutter_optimal([box(3, 0, (0, 0, 4, 4), 2.5)])[2]
    assert rationale.render()[0] == "placed label 3 at candidate 0 (weight 2.500)"
    assert rationale.records()[0] == {"kind": "placed", "label_id": 3, "candidate_index": 0, "weight": 2.5,
                                      "displaced": []}


@pytest.mark.parametrize("weight, reason", [(2.0, "priority_lost"), (3.0, "collision")])
def test_a_dropped_label_names_what_blocked_it(weight, reason):
    # Label 1 (weight 3) wins against label 2; an equal weight is a collision,
    # which the smaller label id wins.
    candidates = [box(1, 0, (0, 0, 10, 10), 3.0), box(2, 0, (5, 5, 15, 15), weight)]
    lines = q.declutter_optimal(candidates)[2].render()
    assert lines[0] == "placed label 1 at candidate 0 (weight 3.000); displaced label 2 candidate 0 (overlap 25.00 px^2)"
    assert lines[1] == f"dropped label 2 candidate 0 ({reason}): blocked by label 1 candidate 0 (overlap 25.00 px^2)"
    dropped = q.declutter_optimal(candidates)[2].records()[1]
    assert list(dropped) == ["kind", "label_id", "candidate_index", "weight", "priority_lost", "blocking"]
    assert dropped["blocking"] == [{"label_id": 1, "candidate_index": 0, "overlap_area_px": 25.0}]
    assert dropped["priority_lost"] is (reason == "priority_lost")


def test_both_weights_two_is_a_collision():
    lines = q.declutter_optimal([box(1, 0, (0, 0, 10, 10), 2.0), box(2, 0, (5, 5, 15, 15), 2.0)])[2].render()
    assert lines[1].startswith("dropped label 2 candidate 0 (collision): blocked by label 1 candidate 0")


def test_weights_are_kept_in_1024ths():
    rationale = q.declutter_optimal([box(3, 0, (0, 0, 4, 4), 0.3)])[2]
    assert rationale.records()[0]["weight"] == 0.2998046875  # 307 / 1024
    assert rationale.render()[0] == "placed label 3 at candidate 0 (weight 0.300)"


def test_edge_sharing_boxes_overlap_by_zero():
    lines = q.declutter_optimal([box(1, 0, (0, 0, 10, 10), 2.0), box(2, 0, (10, 0, 20, 10), 1.0)])[2].render()
    assert lines[0].endswith("; displaced label 2 candidate 0 (overlap 0.00 px^2)")
    assert lines[1] == "dropped label 2 candidate 0 (priority_lost): blocked by label 1 candidate 0 (overlap 0.00 px^2)"


def test_other_candidates_of_a_placed_label_are_not_displaced_by_it_but_by_others():
    # Label 1 keeps candidate 0; its candidate 1 lies under label 2's box.
    candidates = [box(1, 0, (0, 0, 10, 10), 3.0), box(1, 1, (30, 0, 40, 10), 1.0), box(2, 0, (32, 0, 42, 10), 2.0)]
    placements, _, rationale = q.declutter_optimal(candidates, gap_tolerance=0.0)
    assert placements == [(1, 0), (2, 0)]
    records = rationale.records()
    assert records[0]["displaced"] == []
    assert records[1]["displaced"] == [{"label_id": 1, "candidate_index": 1, "overlap_area_px": 80.0}]


def test_record_key_order_per_kind():
    records = q.declutter_optimal([box(1, 0, (0, 0, 10, 10), 3.0), box(2, 0, (5, 5, 15, 15), 2.0),
                                   box(4, 1, (0, 0, 1, 1), visible=False)])[2].records()
    assert [list(r) for r in records] == [
        ["kind", "label_id", "candidate_index"],
        ["kind", "label_id", "candidate_index", "weight", "displaced"],
        ["kind", "label_id", "candidate_index", "weight", "priority_lost", "blocking"],
        ["kind", "nodes_explored", "certified", "budget_exhausted", "objective", "upper_bound", "gap", "gap_tolerance"],
    ]


def test_records_are_built_anew_on_each_call():
    rationale = q.declutter_optimal([box(1, 0, (0, 0, 10, 10), 3.0), box(2, 0, (5, 5, 15, 15), 2.0)])[2]
    first = rationale.records()
    first[0]["displaced"].clear()
    first.pop()
    assert len(rationale.records()) == 3
    assert rationale.records()[0]["displaced"] == [{"label_id": 2, "candidate_index": 0, "overlap_area_px": 25.0}]
