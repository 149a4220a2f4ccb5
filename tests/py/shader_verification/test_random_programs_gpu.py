"""Random functions (fixed seed) evaluated by the shader verifier over an
argument box and run on the GPU at points inside it: nested loops, float
and integer conversions, constant and computed array indices, matrix
products, calls of helper functions and, in a second corpus, calls of the
determinism library's functions (inside the argument boxes their summaries
hold for and outside them, where they run from their bodies). Every result
the device returns lies in the interval the evaluator gives, and where the
evaluator proves every index in bounds, every index the device computes is
in bounds."""

import random
import re
import zlib
from pathlib import Path

import numpy as np
import pytest

import _quarvex as q

ROOT = Path(__file__).resolve().parents[3]
# The device runs every kernel after this text; the evaluator is given it too.
DETERMINISM = (ROOT / "src/shaders/includes/determinism.wgsl").read_text()
PROGRAMS = 300
LIBRARY_PROGRAMS = 120
PROGRAMS_PER_KERNEL = 12
POINTS = 64
WORKGROUP = 64
BOX = [(-2.0, 2.0), (-3.0, 1.0), ("int", -2, 6)]
HELPERS = """fn probe_h1(x: f32, i: i32) -> f32 {
    return x * f32(i) + 1.0;
}
fn probe_h2(v: vec2<f32>, m: mat2x2<f32>) -> vec2<f32> {
    return m * v - v;
}
"""
INTERVAL = re.compile(r"^Float\(Interval \{ lo: (\S+), hi: (\S+), may_nan: (\w+), may_pos_inf: (\w+), "
                      r"may_neg_inf: (\w+), may_neg_zero: (\w+) \}\)$")


# Calls of the determinism library, some with arguments beyond the boxes
# their summaries were derived for.
LIBRARY_CALLS = [
    "det_sin(clamp({x}, -3.0, 3.0))", "det_cos({x})", "det_exp(clamp({x}, -4.0, 4.0))", "det_exp({x} * 8.0)",
    "det_div({x}, {y})", "det_sqrt(abs({x}))", "det_mix({x}, {y}, 0.25)", "det_atan2({x}, {y})",
    "det_atan({x} * 100.0)", "det_length3(vec3<f32>({x}, {y}, 1.0))", "det_normalize3(vec3<f32>({x}, {y}, 0.5)).x",
    "det_barrier({x})", "det_log2(abs({x}) + 1.0)", "det_pow(abs({x}), 1.5)", "det_tan(clamp({x}, -1.0, 1.0))",
    "det_smoothstep(-1.0, 1.0, {x})", "det_mat2_mul_vec2(m, vec2<f32>({x}, {y})).y", "det_fma({x}, {y}, 0.5)",
    "det_rcp(abs({x}) + 0.5)", "det_inverse_sqrt(abs({x}) + 0.25)", "det_acos(clamp({x}, -1.0, 1.0))",
]


class Generator:
    def __init__(self, rng, library=False):
        self.rng = rng
        self.sites = 0
        self.library = library

    def constant(self):
        return f"{self.rng.choice([0.5, 1.0, 1.5, 2.0, 3.0, 0.25])}"

    def fexpr(self, depth, loop_vars):
        r = self.rng
        leaves = ["a", "b", "s", self.constant(), "f32(t)", "f32(n)", "m[0].x", "m[1].y"]
        leaves += [f"f32({v})" for v in loop_vars]
        if depth <= 0 or r.random() < 0.3:
            if self.library and r.random() < 0.4:
                return r.choice(LIBRARY_CALLS).format(x=r.choice(leaves), y=r.choice(leaves))
            return r.choice(leaves)
        x, y = self.fexpr(depth - 1, loop_vars), self.fexpr(depth - 1, loop_vars)
        if self.library and r.random() < 0.5:
            return r.choice(LIBRARY_CALLS).format(x=x, y=y)
        return r.choice([
            f"({x} + {y})", f"({x} - {y})", f"({x} * {y})", f"min({x}, {y})", f"max({x}, {y})",
            f"clamp({x}, -4.0, 4.0)", f"abs({x})", f"floor({x})", f"fract({x})", f"sqrt(abs({x}))",
            f"exp(clamp({x}, -4.0, 4.0))", f"sin(clamp({x}, -3.0, 3.0))", f"probe_h1({x}, t)",
            f"f32(i32({x}))", f"f32(u32(abs({x})))", f"probe_h2(vec2<f32>({x}, {y}), m).y",
        ])

    def iexpr(self, loop_vars):
        r = self.rng
        leaves = ["t", "n", "2", "-1"] + list(loop_vars)
        x, y = r.choice(leaves), r.choice(leaves)
        return r.choice([x, f"({x} + {y})", f"({x} * {y})", f"({x} - {y})", f"min({x}, {y})", f"max({x}, 0)",
                         f"i32(clamp(a, -3.0, 3.0))", f"({x} % 3)"])

    def index(self, loop_vars):
        r = self.rng
        x = self.iexpr(loop_vars)
        return r.choice([str(r.randrange(5)), f"clamp({x}, 0, 4)", x, f"(({x}) & 3)", f"min(max({x}, 0), 4)"])

    def statement(self, loop_vars):
        r = self.rng
        kind = r.randrange(7)
        if kind == 0:
            return f"s = s + {self.fexpr(2, loop_vars)};"
        if kind == 1:
            return f"t = t + {self.iexpr(loop_vars)};"
        if kind in (2, 3):
            site = self.sites
            self.sites += 1
            i = self.index(loop_vars)
            if kind == 2:
                return f"s = s + arr[@IX{site}({i})];"
            return f"arr[@IX{site}({i})] = {self.fexpr(1, loop_vars)};"
        if kind == 4:
            return "m = m * m;" if r.random() < 0.3 else "m = m * mat2x2<f32>(0.5, 0.25, -0.25, 0.5);"
        if kind == 5:
            return f"t = t + i32({self.fexpr(1, loop_vars)});"
        return f"s = s + (vec2<f32>(a, {self.fexpr(1, loop_vars)}) * m).x;"

    def program(self, name):
        r = self.rng
        self.sites = 0
        outer, inner = r.randrange(1, 4), r.randrange(1, 3)
        body = []
        body.append("    var arr: array<f32, 5> = array<f32, 5>(1.0, -2.0, 0.5, 3.0, -1.5);")
        body.append("    var m: mat2x2<f32> = mat2x2<f32>(vec2<f32>(a, 0.5), vec2<f32>(-0.5, b));")
        body.append("    var s: f32 = 0.0;")
        body.append("    var t: i32 = 0;")
        body.append(f"    for (var i: i32 = 0; i < {outer}; i++) {{")
        body.append(f"        for (var k: i32 = 0; k < {inner}; k++) {{")
        body += ["            " + self.statement(("i", "k")) for _ in range(r.randrange(1, 4))]
        body.append("        }")
        body += ["        " + self.statement(("i",)) for _ in range(r.randrange(0, 3))]
        body.append("    }")
        body += ["    " + self.statement(()) for _ in range(r.randrange(0, 3))]
        body.append("    return s + f32(t) * 0.5 + m[1].y;")
        head = f"fn {name}(a: f32, b: f32, n: i32) -> f32 {{"
        return "\n".join([head] + body + ["}"]) + "\n", self.sites


def plain(text):
    return re.sub(r"@IX\d+\(", "(", text)


def instrumented(text, program):
    """Each index goes through a recorder of its least and greatest value."""
    return re.sub(r"@IX(\d+)\(", lambda m: f"probe_ix({program}, {m.group(1)}, ", text)


def engine_result(source, name, library=False):
    """The returned interval and the alarm kinds; None for a module the
    front end refuses (a constant index outside the array)."""
    try:
        run = q._shader_ir_run((DETERMINISM if library else "") + HELPERS + source, name, [tuple(b) for b in BOX])
    except ValueError as refusal:
        assert "is out of bounds of array<f32, 5>" in str(refusal)
        return None
    kinds = {a["kind"] for a in run["alarms"]}
    returns = run["returns"]
    bounds = None
    if len(returns) == 1:
        m = INTERVAL.match(returns[0]["value"])
        if m:
            bounds = (np.float32(m.group(1)), np.float32(m.group(2)), *(f == "true" for f in m.groups()[2:]))
    return bounds, kinds


def points(rng):
    a = rng.uniform(*BOX[0], POINTS).astype(np.float32)
    b = rng.uniform(*BOX[1], POINTS).astype(np.float32)
    n = rng.integers(BOX[2][1], BOX[2][2] + 1, POINTS).astype(np.int32)
    a[:4], b[:4] = [-2.0, 2.0, -2.0, 2.0], [-3.0, 1.0, 1.0, -3.0]
    n[:4] = [-2, 6, 6, -2]
    a[4], b[4], n[4] = 0.0, 0.0, 0
    return a, b, n


def kernel(programs, max_sites):
    lines = ["@group(0) @binding(0) var<storage, read> probe_in: array<u32>;",
             "@group(0) @binding(1) var<storage, read_write> probe_out: array<i32>;",
             f"var<private> probe_lo: array<i32, {max_sites}>;",
             f"var<private> probe_hi: array<i32, {max_sites}>;",
             "fn probe_ix(p: i32, site: i32, i: i32) -> i32 {",
             "    probe_lo[site] = min(probe_lo[site], i);",
             "    probe_hi[site] = max(probe_hi[site], i);",
             "    return i;",
             "}",
             HELPERS]
    for j, (text, _) in enumerate(programs):
        lines.append(instrumented(text, j).replace("fn probe_f(", f"fn probe_f{j}("))
    stride = 1 + 2 * max_sites
    lines += [f"@compute @workgroup_size({WORKGROUP})",
              "fn main(@builtin(global_invocation_id) gid: vec3<u32>) {",
              "    let i = gid.x;",
              f"    if (i >= {POINTS}u) {{ return; }}",
              "    let a = bitcast<f32>(probe_in[3u * i]);",
              "    let b = bitcast<f32>(probe_in[3u * i + 1u]);",
              "    let n = bitcast<i32>(probe_in[3u * i + 2u]);"]
    for j in range(len(programs)):
        base = f"({j}u * {POINTS}u + i) * {stride}u"
        lines += [f"    for (var c: i32 = 0; c < {max_sites}; c++) {{ probe_lo[c] = 2147483647; probe_hi[c] = -2147483647; }}",
                  f"    probe_out[{base}] = bitcast<i32>(probe_f{j}(a, b, n));",
                  f"    for (var c: u32 = 0u; c < {max_sites}u; c++) {{",
                  f"        probe_out[{base} + 1u + 2u * c] = probe_lo[c];",
                  f"        probe_out[{base} + 2u + 2u * c] = probe_hi[c];",
                  "    }"]
    lines.append("}")
    return "\n".join(lines) + "\n"


def contained(v, lo, hi, nan, pos_inf, neg_inf, neg_zero):
    if np.isnan(v):
        return nan
    if np.isposinf(v):
        return pos_inf
    if np.isneginf(v):
        return neg_inf
    if v == 0 and np.signbit(v):
        return neg_zero
    return lo <= v <= hi


def escapes_of(programs, library=False):
    """The escapes of the programs on the device, and the counts of values
    and indices checked and of modules refused."""
    a, b, n = points(np.random.default_rng(247))
    payload = np.stack([a.view(np.uint32), b.view(np.uint32), n.view(np.uint32)], axis=1).tobytes()
    escapes, checked_values, checked_indices, refused = [], 0, 0, 0
    for start in range(0, len(programs), PROGRAMS_PER_KERNEL):
        group = programs[start:start + PROGRAMS_PER_KERNEL]
        max_sites = max(1, max(sites for _, sites in group))
        stride = 1 + 2 * max_sites
        raw = q._det_helper_dispatch_for_test(kernel(group, max_sites), "main", payload,
                                              4 * len(group) * POINTS * stride, (POINTS + WORKGROUP - 1) // WORKGROUP)
        out = np.frombuffer(raw, np.int32).reshape(len(group), POINTS, stride)
        for j, (text, sites) in enumerate(group):
            result = engine_result(plain(text), "probe_f", library)
            if result is None:
                refused += 1
                continue
            bounds, kinds = result
            values = out[j, :, 0].view(np.float32)
            if "possible_oob" not in kinds:
                for site in range(sites):
                    lo, hi = out[j, :, 1 + 2 * site], out[j, :, 2 + 2 * site]
                    reached = lo <= hi
                    checked_indices += int(reached.sum())
                    if ((lo[reached] < 0) | (hi[reached] > 4)).any():
                        escapes.append(("index", start + j, site, text))
                if bounds is not None:
                    checked_values += POINTS
                    for k, v in enumerate(values):
                        if not contained(v, *bounds):
                            escapes.append(("value", start + j, (a[k], b[k], n[k]), float(v), bounds, text))
                            break
    return escapes, checked_values, checked_indices, refused


def test_random_programs_stay_in_their_intervals_and_proven_indices_in_bounds():
    generator = Generator(random.Random(247))
    programs = [generator.program("probe_f") for _ in range(PROGRAMS)]
    escapes, checked_values, checked_indices, refused = escapes_of(programs)
    assert escapes == []
    # The corpus is mostly proven and exercised: not a vacuous pass.
    assert checked_values > PROGRAMS * POINTS // 2
    assert checked_indices > 1000
    assert refused < PROGRAMS // 4


def test_random_programs_calling_the_determinism_library_stay_in_their_intervals():
    generator = Generator(random.Random(2470), library=True)
    programs = [generator.program("probe_f") for _ in range(LIBRARY_PROGRAMS)]
    assert sum(text.count("det_") for text, _ in programs) > LIBRARY_PROGRAMS
    escapes, checked_values, checked_indices, refused = escapes_of(programs, library=True)
    assert escapes == []
    assert checked_values > LIBRARY_PROGRAMS * POINTS // 2
    assert checked_indices > 300
    assert refused < LIBRARY_PROGRAMS // 4
