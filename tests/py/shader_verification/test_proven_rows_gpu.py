"""Every row the proof report proves, sampled on the GPU at the edges of its
contract: each float input at both bounds and the values just inside them,
at +0 and -0, at the smallest subnormal, a larger subnormal, the smallest
normal and a tiny value of each sign wherever the range holds them, and at
its midpoint; every lane of a helper combined with every other one's where
the combinations are few, else in random combinations (fixed seed). Each
result has to be finite and inside the contract's output range, as the
proof claims. The report's proven rows are the determinism library's lemmas
and three entries of other modules; a row proven by a module this file
does not sample fails the test."""

import itertools
import re
import zlib
from pathlib import Path

import numpy as np
import pytest

import _quarvex as q
import determinism_helper_runs as runs

ROOT = Path(__file__).resolve().parents[3]
TERRAIN = ROOT / "src/shaders/terrain/terrain_pbr_pom.wgsl"
ATMOSPHERE_CORE = ROOT / "src/shaders/terrain/atmosphere_core.wgsl"
TONEMAP = ROOT / "src/shaders/includes/tonemap_common.wgsl"
POLYGON_FILL = ROOT / "src/shaders/vector/polygon_fill.wgsl"
# Tuples each helper gets where the full combination of its lanes' edge
# values is larger.
MIXED_TUPLES = 4096
# Magnitudes besides the bounds: the smallest subnormal, a subnormal near
# the normals, the smallest normal and a tiny normal value.
SMALL = [np.float32(1.4e-45), np.float32(1e-40), np.float32(2.0 ** -126), np.float32(1e-8)]


def edge_values(lo, hi):
    """float32 values of [lo, hi] at its edges and around zero."""
    lo, hi = np.float32(lo), np.float32(hi)
    found = [lo, hi, np.nextafter(lo, np.float32(np.inf)), np.nextafter(hi, np.float32(-np.inf)),
             np.float32((np.float64(lo) + np.float64(hi)) / 2)]
    found += [np.float32(0.0), np.float32(-0.0)] + SMALL + [-s for s in SMALL]
    kept, seen = [], set()
    for v in found:
        bits = int(np.array(v, np.float32).view(np.uint32))
        if lo <= v <= hi and bits not in seen:
            seen.add(bits)
            kept.append(np.float32(v))
    return kept


def edge_tuples(name, bounds, count):
    """`count` rows of float32 lanes (one column per bound): the midpoints
    first (a plain first word seeds the kernel's determinism zero), every
    edge value in every lane together, then the full combination of the
    lanes' edge values or random combinations of them."""
    values = [edge_values(lo, hi) for lo, hi in bounds]
    rows = [[np.float32((np.float64(lo) + np.float64(hi)) / 2) for lo, hi in bounds]]
    for k in range(max(len(v) for v in values)):
        rows.append([v[k % len(v)] for v in values])
    if np.prod([len(v) for v in values], dtype=np.float64) <= count - len(rows):
        rows += [list(r) for r in itertools.product(*values)]
    else:
        rng = np.random.default_rng(zlib.crc32(name.encode()))
        while len(rows) < count:
            rows.append([v[rng.integers(len(v))] for v in values])
    rows = rows[:count]
    rows += [rows[0]] * (count - len(rows))
    return np.array(rows, np.float32)


def lane_bounds(helper):
    return [(lo, hi) for (_, type_name), (lo, hi) in zip(helper.arguments, helper.ranges)
            for _ in range(runs.LANES[type_name])]


def escapes(name, inputs, got, lo, hi):
    bad = ~(np.isfinite(got) & (got >= lo) & (got <= hi))
    if not bad.any():
        return []
    row = int(np.argwhere(bad)[0][0])
    return [f"{name}: {int(bad.any(axis=1).sum())} tuples outside [{lo}, {hi}], e.g. "
            f"{inputs[row].tolist()} -> {got[row].tolist()}"]


@pytest.fixture(scope="module")
def proven_rows():
    report = q._shader_report_for_test(today="2026-12-30")
    return [(v["module"], v["entry_point"]) for v in report["verdicts"] if v["proof_status"] == "proven"]


def test_every_proven_row_is_sampled_here(proven_rows):
    lemmas = {h.name for h in runs.helpers()}
    others = {("tonemap_common", "tonemap_reinhard"), ("polygon_fill", "fs_main"),
              ("voduza_terrain_apply", "voduza_terrain_apply_segment")}
    unsampled = [row for row in proven_rows
                 if not (row[0] == "determinism" and row[1] in lemmas) and row not in others]
    assert unsampled == []
    assert len(proven_rows) > 100


def test_proven_library_lemmas_hold_at_their_contracts_edges(proven_rows):
    proven = {entry for module, entry in proven_rows if module == "determinism"}
    helpers = [h for h in runs.helpers() if h.name in proven and h.result != "u32"]
    assert len(helpers) == len(proven)
    results = runs.run(helpers, lambda h: edge_tuples(h.name, lane_bounds(h), MIXED_TUPLES), MIXED_TUPLES)
    failures = []
    for h in helpers:
        inputs, words = results[h.name]
        failures += escapes(h.name, inputs, words.view(np.float32), *h.output)
    assert not failures, "\n".join(failures)


def function_text(path, name):
    """One function of a module's text, from its `fn` line to the closing
    brace at the start of a line."""
    match = re.search(rf"^fn {name}\(.*?^}}\n", path.read_text(), flags=re.M | re.S)
    assert match, name
    return match.group(0)


def struct_text(path, name):
    match = re.search(rf"^struct {name} \{{.*?^}}\n", path.read_text(), flags=re.M | re.S)
    assert match, name
    return match.group(0)


# Each entry: the module text it needs, its float input lanes with their
# contract ranges, the call of the entry from those lanes (l0, l1, ...) and
# the output range, with the output's lanes.
OTHER_ROWS = {
    "tonemap_reinhard": (
        lambda: function_text(TONEMAP, "tonemap_reinhard"),
        [(0.0, 65504.0)] * 3, "tonemap_reinhard(vec3<f32>(l0, l1, l2))", (0.0, 1.0), 3),
    "polygon_fill fs_main": (
        # Called from a compute kernel: the entry's output attribute goes.
        lambda: struct_text(POLYGON_FILL, "VertexOut") +
        function_text(POLYGON_FILL, "fs_main").replace("-> @location(0) ", "-> "),
        [(0.0, 1.0)] * 4,
        "fs_main(VertexOut(vec4<f32>(0.0), vec2<f32>(0.0), vec2<f32>(0.0), vec4<f32>(l0, l1, l2, l3)))",
        (0.0, 1.0), 4),
    "voduza_terrain_apply_segment": (
        lambda: struct_text(ATMOSPHERE_CORE, "AtmoRadiance") + function_text(TERRAIN, "voduza_terrain_apply_segment"),
        [(0.0, 65504.0)] * 3 + [(0.0, 65504.0)] * 3 + [(0.0, 1.0)] * 3 + [(0.0, 100.0)],
        "voduza_terrain_apply_segment(vec3<f32>(l0, l1, l2), AtmoRadiance(vec3<f32>(l3, l4, l5), "
        "vec3<f32>(l6, l7, l8)), l9)", (0.0, 10000000.0), 3),
}


@pytest.mark.parametrize("row", sorted(OTHER_ROWS))
def test_proven_entries_hold_at_their_contracts_edges(row):
    text, bounds, call, (lo, hi), out_lanes = OTHER_ROWS[row]
    inputs = edge_tuples(row, bounds, MIXED_TUPLES)
    lanes = len(bounds)
    reads = "\n".join(f"    let l{k} = bitcast<f32>(det_in[i * {lanes}u + {k}u]);" for k in range(lanes))
    writes = "\n".join(f"    det_out[i * {out_lanes}u + {k}u] = bitcast<u32>(r[{k}]);" for k in range(out_lanes))
    kernel = (text() + "@group(0) @binding(0) var<storage, read> det_in: array<u32>;\n"
              "@group(0) @binding(1) var<storage, read_write> det_out: array<u32>;\n"
              f"@compute @workgroup_size({runs.WORKGROUP})\n"
              "fn main(@builtin(global_invocation_id) gid: vec3<u32>) {\n    let i = gid.x;\n"
              f"    if (i >= {MIXED_TUPLES}u) {{ return; }}\n    det_seed(bitcast<f32>(det_in[0]));\n"
              f"{reads}\n    let r = {call};\n{writes}\n}}\n")
    raw = q._det_helper_dispatch_for_test(kernel, "main", inputs.tobytes(), MIXED_TUPLES * out_lanes * 4,
                                          MIXED_TUPLES // runs.WORKGROUP)
    got = np.frombuffer(raw, np.float32).reshape(MIXED_TUPLES, out_lanes)
    assert escapes(row, inputs, got, lo, hi) == []


def test_edge_values_hold_the_bounds_their_neighbours_and_the_small_numbers_inside():
    values = edge_values(-1.0, 2.0)
    bits = {int(np.array(v, np.float32).view(np.uint32)) for v in values}
    for v in [-1.0, 2.0, np.nextafter(np.float32(-1.0), np.float32(0)), np.nextafter(np.float32(2.0), np.float32(0)),
              0.0, -0.0, 1.4e-45, -1.4e-45, 1e-40, -1e-40, 2.0 ** -126, -(2.0 ** -126), 1e-8, -1e-8]:
        assert int(np.array(v, np.float32).view(np.uint32)) in bits, v
    assert all(v >= 0 for v in edge_values(0.0, 65504.0))
    assert edge_tuples("x", [(0.0, 1.0)] * 2, 300).shape == (300, 2)
