"""declutter_optimal against independent optima: every choice enumerated for
small instances, and an integer program (scipy's milp) for larger ones.
Boxes lie on the sixteenth-pixel grid and weights on the 1/1024 grid, so the
oracles work on the very integers the solver quantises to."""
import random
from fractions import Fraction

import pytest

import quarvex._quarvex as q

OVERFLOW_BOX = (-5e17, -5e17, 5e17, 5e17)


def instance(seed, labels, per_label, extent):
    rng = random.Random(seed)
    out = []
    for label in range(labels):
        for index in range(per_label):
            x, y = rng.randrange(0, extent * 16), rng.randrange(0, extent * 16)
            w, h = rng.randrange(16, 20 * 16), rng.randrange(8, 6 * 16)
            out.append((label * 7 + 1, index, (x / 16, y / 16, (x + w) / 16, (y + h) / 16),
                        rng.randrange(0, 4 * 1024) / 1024, rng.random() > 0.05))
    return out


def units(candidate):
    return tuple(round(v * 16) for v in candidate[2]), round(candidate[3] * 1024)


def conflict(a, b, margin=0):
    return b[2] >= a[0] - margin and a[2] + margin >= b[0] and b[3] >= a[1] - margin and a[3] + margin >= b[1]


def brute_force_optimum(candidates, margin=0):
    by_label = {}
    for c in candidates:
        if c[4]:
            by_label.setdefault(c[0], []).append(units(c))
    labels = list(by_label.values())
    best = 0
    # Explicit stack of (depth, objective, chosen boxes): every choice of one
    # candidate or none per label.
    stack = [(0, 0, ())]
    while stack:
        depth, objective, chosen = stack.pop()
        if depth == len(labels):
            best = max(best, objective)
            continue
        stack.append((depth + 1, objective, chosen))
        for bounds, weight in labels[depth]:
            if not any(conflict(bounds, other, margin) for other in chosen):
                stack.append((depth + 1, objective + weight, chosen + (bounds,)))
    return best


def solved(candidates, **kwargs):
    placements, gap, rationale = q.declutter_optimal(candidates, **kwargs)
    solver = rationale.records()[-1]
    by_id = {(c[0], c[1]): units(c) for c in candidates}
    chosen = [by_id[p][0] for p in placements]
    for i, a in enumerate(chosen):
        for b in chosen[i + 1:]:
            assert not conflict(a, b, round(kwargs.get("margin", 0.0) * 16))
    assert len({p[0] for p in placements}) == len(placements)
    objective = sum(by_id[p][1] for p in placements)
    assert solver["objective"] * 1024 == objective
    return objective, round(solver["upper_bound"] * 1024), gap, solver


@pytest.mark.parametrize("seed", range(12))
def test_tolerance_zero_finds_the_enumerated_optimum(seed):
    candidates = instance(seed, labels=8, per_label=3, extent=40)
    margin = [0.0, 0.5][seed % 2]
    optimum = brute_force_optimum(candidates, round(margin * 16))
    objective, upper, gap, solver = solved(candidates, gap_tolerance=0.0, margin=margin)
    assert solver["certified"] is True
    assert objective == optimum == upper
    assert gap == 0.0


@pytest.mark.parametrize("seed", range(12))
@pytest.mark.parametrize("tolerance", [0.05, 0.2, 0.5, 1.0])
def test_a_tolerance_bounds_the_loss_and_reports_the_gap(seed, tolerance):
    candidates = instance(100 + seed, labels=8, per_label=3, extent=30)
    optimum = brute_force_optimum(candidates)
    objective, upper, gap, solver = solved(candidates, gap_tolerance=tolerance)
    assert solver["certified"] is True
    assert Fraction(objective) >= (1 - Fraction(tolerance)) * optimum
    assert objective <= optimum <= upper
    assert gap == (0.0 if upper <= 0 else (float(upper) - float(objective)) / float(upper))
    assert gap <= tolerance


@pytest.mark.parametrize("seed", range(6))
def test_an_exhausted_budget_reports_an_honest_gap(seed):
    candidates = instance(200 + seed, labels=8, per_label=3, extent=30)
    optimum = brute_force_optimum(candidates)
    objective, upper, gap, solver = solved(candidates, gap_tolerance=0.0, node_budget=5)
    assert (solver["certified"], solver["budget_exhausted"], solver["nodes_explored"]) == (False, True, 5)
    best_per_label = {}
    for c in candidates:
        if c[4]:
            best_per_label[c[0]] = max(best_per_label.get(c[0], 0), units(c)[1])
    assert upper == sum(best_per_label.values()) >= optimum >= objective


@pytest.mark.parametrize("seed", range(4))
def test_forty_labels_match_an_integer_program(seed):
    optimize = pytest.importorskip("scipy.optimize")
    numpy = pytest.importorskip("numpy")
    candidates = [c for c in instance(300 + seed, labels=40, per_label=4, extent=160) if c[4]]
    boxes = [units(c) for c in candidates]
    rows = []
    for label in sorted({c[0] for c in candidates}):
        rows.append([1.0 if c[0] == label else 0.0 for c in candidates])
    for i in range(len(candidates)):
        for j in range(i + 1, len(candidates)):
            if candidates[i][0] != candidates[j][0] and conflict(boxes[i][0], boxes[j][0]):
                row = [0.0] * len(candidates)
                row[i] = row[j] = 1.0
                rows.append(row)
    weights = numpy.array([float(b[1]) for b in boxes])
    program = optimize.milp(-weights, integrality=numpy.ones(len(candidates)), bounds=optimize.Bounds(0, 1),
                            constraints=optimize.LinearConstraint(numpy.array(rows), -numpy.inf, 1.0))
    assert program.status == 0
    optimum = round(-program.fun)
    objective, upper, gap, solver = solved(candidates, gap_tolerance=0.0)
    assert solver["certified"] is True
    assert objective == optimum == upper


def test_an_overlap_area_beyond_128_bits_is_an_overflow():
    with pytest.raises(ValueError) as caught:
        q.declutter_optimal([(1, 0, OVERFLOW_BOX, 1.0, True), (2, 0, OVERFLOW_BOX, 1.0, True)])
    assert str(caught.value) == "solver arithmetic overflow: overlap area"
