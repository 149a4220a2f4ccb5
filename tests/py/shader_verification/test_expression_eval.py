"""Expression evaluation of the shader verifier through the test builds'
`_eval_expressions_for_test`: the lets and the returned value of small WGSL
functions in source order with their texts, the alarms with their lines, the
refusals of the hook, and a sampling oracle: for every fixture with finite
inputs, random inputs evaluated in single precision by a numpy transcription
of the WGSL land inside the abstract results."""

import math
import re
import zlib

import numpy as np
import pytest

import _quarvex as q

F = np.float32
LANE = re.compile(
    r"Interval \{ lo: ([^,]+), hi: ([^,]+), may_nan: (\w+), may_pos_inf: (\w+), may_neg_inf: (\w+), "
    r"may_neg_zero: (\w+) \}|Int \{ lo: (-?\d+), hi: (-?\d+) \}"
)


def lanes_of(text):
    """The scalar lanes of a value text in order: ("float", lo, hi, nan, pinf, ninf) or ("int", lo, hi)."""
    out = []
    for m in LANE.finditer(text):
        if m.group(1) is not None:
            out.append(("float", float(m.group(1)), float(m.group(2)), m.group(3) == "true",
                        m.group(4) == "true", m.group(5) == "true"))
        else:
            out.append(("int", int(m.group(7)), int(m.group(8))))
    return out


def evaluate(source, function, arguments, globals_=None, invariants=None):
    values, alarms = q._eval_expressions_for_test(source, function, arguments, globals_, invariants)
    return dict(values), values, alarms


def test_lets_and_the_return_come_in_source_order_with_their_alarms():
    source = """
fn f(x: f32, i: i32) -> f32 {
    let a = x * 2.0;
    let n = ~i;
    let q = 1.0 / x;
    return a + 1.0;
}
"""
    _, values, alarms = evaluate(source, "f", [(0.0, 1.0), ("int", 0, 3)])
    assert [name for name, _ in values] == ["a", "n", "q", "return"]
    assert values[0][1] == ("Float(Interval { lo: 0.0, hi: 2.0, may_nan: false, may_pos_inf: false, "
                            "may_neg_inf: false, may_neg_zero: true })")
    assert values[1][1] == "Int { lo: -2147483648, hi: 2147483647 }"
    assert values[3][1].startswith("Float(Interval { lo: 1.0, hi: 3.0,")
    assert [(line, kind) for line, kind, _ in alarms] == [(4, "unsupported_ir"), (5, "possible_nan_or_inf")]
    assert alarms[0][2].startswith("unsupported reachable expression Unary { op: BitwiseNot, expr: [")
    # A divisor range that reaches zero: any float at all.
    assert alarms[1][2] == ("arithmetic result may be NaN or infinity: Float(Interval { lo: -3.4028235e38, "
                            "hi: 3.4028235e38, may_nan: true, may_pos_inf: true, may_neg_inf: true, may_neg_zero: true })")


def test_textures_budgets_and_invariants_are_seeded_from_their_specs():
    source = """
@group(0) @binding(0) var s: sampler;
@group(0) @binding(1) var A: texture_2d<f32>;
@group(0) @binding(2) var B: texture_2d<f32>;
struct Bounds { lo: f32, hi: f32 }
@group(0) @binding(3) var<uniform> u: Bounds;
fn f(uv: vec2<f32>, x: f32) -> f32 {
    let size = textureDimensions(A);
    let sum = textureSampleLevel(A, s, uv, 0.0).x + textureSampleLevel(B, s, uv, 0.0).x;
    let c = clamp(x, u.lo, u.hi);
    return sum;
}
"""
    texel = [(0.0, 40000.0), (0.0, 1.0), (0.0, 1.0), (0.0, 1.0)]
    args = [[(0.0, 1.0), (0.0, 1.0)], (-5.0, 5.0)]
    globals_ = {"A": ("image", "A", [(1, 64), (2, 2)], texel), "B": ("image", "B", [(1, 64), (2, 2)], texel),
                "u": [(0.5, 2.0), (1.0, 3.0)]}
    budget = ("additive_texture_budget", "out", "A", "B", "C", "D", 65504.0)
    by_name, _, alarms = evaluate(source, "f", args, globals_, [budget, ("difference_ge", "u.hi", "u.lo", 0.0)])
    assert by_name["size"] == "Composite([Int { lo: 1, hi: 64 }, Int { lo: 2, hi: 2 }])"
    assert lanes_of(by_name["sum"]) == [("float", 0.0, 65504.0, False, False, False)]
    assert lanes_of(by_name["c"]) == [("float", 0.5, 3.0, False, False, False)]
    assert alarms == []
    # Without the ordering invariant the overlapping bounds prove nothing.
    by_name, _, _ = evaluate(source, "f", args, globals_, [budget])
    assert lanes_of(by_name["c"])[0][3] is True


@pytest.mark.parametrize(
    "declaration, text",
    [
        ("const c = 1.0;", "Float(Interval { lo: 1.0, hi: 1.0, may_nan: false, may_pos_inf: false, may_neg_inf: false, "
                           "may_neg_zero: false })"),
        ("const d = 2.5;\nconst c = d;", "Float(Interval { lo: 2.5, hi: 2.5, may_nan: false, may_pos_inf: false, "
                                         "may_neg_inf: false, may_neg_zero: false })"),
        ("const c = 0.0;", "Float(Interval { lo: 0.0, hi: 0.0, may_nan: false, may_pos_inf: false, may_neg_inf: false, "
                           "may_neg_zero: true })"),
        # A pipeline may set an override to any value of its type.
        ("override c: f32 = 1.0;", "Float(Interval { lo: -3.4028235e38, hi: 3.4028235e38, may_nan: true, "
                                   "may_pos_inf: true, may_neg_inf: true, may_neg_zero: true })"),
    ],
)
def test_constants_resolve_to_their_literal(declaration, text):
    by_name, _, alarms = evaluate(declaration + "\nfn f() -> f32 {\n    let x = c;\n    return x;\n}", "f", [])
    assert by_name["x"] == text
    assert alarms == []


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ([(0.0, 1.0), (1.0, 2.0)], ValueError, "f takes 1 arguments, not 2"),
        ([(2.0, 1.0)], ValueError, "a float range must be finite and ordered"),
        ([("int", 3, 1)], ValueError, "an integer range must be ordered"),
        ([3.0], TypeError, "arguments must be a tuple or a list, not float"),
        ([("nothing", 1)], ValueError, "arguments is not a value spec: nothing"),
    ],
)
def test_bad_specs_are_refused(arguments, error, message):
    with pytest.raises(error, match=re.escape(message)):
        q._eval_expressions_for_test("fn f(x: f32) -> f32 {\n    return x;\n}", "f", arguments)


def test_bad_sources_and_names_are_refused():
    with pytest.raises(ValueError, match=r"^1:"):
        q._eval_expressions_for_test("fn f( -> f32 {}", "f", [])
    with pytest.raises(ValueError, match="no function g"):
        q._eval_expressions_for_test("fn f() -> f32 {\n    return 1.0;\n}", "g", [])
    with pytest.raises(ValueError, match="no global w"):
        q._eval_expressions_for_test("fn f() -> f32 {\n    return 1.0;\n}", "f", [], {"w": (0.0, 1.0)})
    with pytest.raises(ValueError, match="unknown invariant: ge_something"):
        q._eval_expressions_for_test("fn f() -> f32 {\n    return 1.0;\n}", "f", [], None, [("ge_something", "a")])


# ---- the sampling oracle -------------------------------------------------------------

SAMPLES = 2000


def uniform(rng, lo, hi):
    v = rng.uniform(lo, hi, SAMPLES).astype(F)
    v[0], v[1] = F(lo), F(hi)
    return np.clip(v, F(lo), F(hi))


def integers(rng, lo, hi, dtype):
    v = rng.integers(lo, hi, SAMPLES, endpoint=True).astype(dtype)
    v[0], v[1] = lo, hi
    return v


def unit_lerp(t, ao):
    return F(1.0) + t * (ao - F(1.0)), (ao - F(1.0)) * t + F(1.0)


def normalize3(a):
    n = np.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])
    return [a[0] / n, a[1] / n, a[2] / n]


def bitcast_u32(x):
    return x.view(np.uint32)


# Each fixture: WGSL source, argument specs, global specs, invariants, a
# sampler of inputs and the numpy transcription giving each let's samples.
FIXTURES = {
    "offset_quotient": (
        "var<private> x: f32;\nfn f() -> f32 {\n    let q = x / (x + 1.0);\n    return q;\n}",
        [], {"x": (0.0, 10.0)}, None,
        lambda r: {"x": uniform(r, 0.0, 10.0)},
        lambda i: {"q": i["x"] / (i["x"] + F(1.0))},
    ),
    "share_of_a_sum": (
        "fn f(a: f32, b: f32) -> f32 {\n    let p = a / (a + b);\n    let s = b / (a + b);\n    return p;\n}",
        [(0.0, 5.0), (1.0, 3.0)], None, None,
        lambda r: {"a": uniform(r, 0.0, 5.0), "b": uniform(r, 1.0, 3.0)},
        lambda i: {"p": i["a"] / (i["a"] + i["b"]), "s": i["b"] / (i["a"] + i["b"])},
    ),
    "square": (
        "fn f(x: f32) -> f32 {\n    let s = x * x;\n    let t = x * 3.0 - x;\n    return s;\n}",
        [(-2.0, 3.0)], None, None,
        lambda r: {"x": uniform(r, -2.0, 3.0)},
        lambda i: {"s": i["x"] * i["x"], "t": i["x"] * F(3.0) - i["x"]},
    ),
    "unit_lerp": (
        "fn f(t: f32, ao: f32) -> f32 {\n    let a = 1.0 + t * (ao - 1.0);\n    let b = (ao - 1.0) * t + 1.0;\n"
        "    return a;\n}",
        [(0.0, 1.0), (0.25, 0.75)], None, None,
        lambda r: {"t": uniform(r, 0.0, 1.0), "ao": uniform(r, 0.25, 0.75)},
        lambda i: dict(zip("ab", unit_lerp(i["t"], i["ao"]))),
    ),
    "unit_lerp_beyond_one": (
        "fn f(t: f32, ao: f32) -> f32 {\n    let a = 1.0 + t * (ao - 1.0);\n    return a;\n}",
        [(0.0, 2.0), (0.25, 0.75)], None, None,
        lambda r: {"t": uniform(r, 0.0, 2.0), "ao": uniform(r, 0.25, 0.75)},
        lambda i: {"a": unit_lerp(i["t"], i["ao"])[0]},
    ),
    "determinism_barrier": (
        "var<private> det_zu: u32;\nfn f(x: f32) -> f32 {\n    let a = bitcast<f32>(bitcast<u32>(x) | det_zu);\n"
        "    let b = bitcast<f32>(det_zu | bitcast<u32>(x));\n    return a;\n}",
        [(-3.0, 7.0)], None, None,
        lambda r: {"x": uniform(r, -3.0, 7.0)},
        lambda i: {"a": (bitcast_u32(i["x"]) | np.uint32(0)).view(F), "b": (np.uint32(0) | bitcast_u32(i["x"])).view(F)},
    ),
    "select_and_compare": (
        "fn f(c: f32, x: f32) -> f32 {\n    let s = select(1.0, x, c > 0.0);\n    let m = max(x, c) - min(x, c);\n"
        "    return s;\n}",
        [(-1.0, 1.0), (2.0, 5.0)], None, None,
        lambda r: {"c": uniform(r, -1.0, 1.0), "x": uniform(r, 2.0, 5.0)},
        lambda i: {"s": np.where(i["c"] > 0, i["x"], F(1.0)),
                   "m": np.maximum(i["x"], i["c"]) - np.minimum(i["x"], i["c"])},
    ),
    "ordered_clamp": (
        "struct Bounds { lo: f32, hi: f32 }\n@group(0) @binding(0) var<uniform> u: Bounds;\n"
        "fn f(x: f32) -> f32 {\n    let c = clamp(x, u.lo, u.hi);\n    return c;\n}",
        [(-5.0, 5.0)], {"u": [(0.5, 2.0), (1.0, 3.0)]}, [("difference_ge", "u.hi", "u.lo", 0.0)],
        # The contract promises hi - lo >= 0: the sampler keeps that promise.
        lambda r: (lambda lo: {"x": uniform(r, -5.0, 5.0), "lo": lo,
                               "hi": np.maximum(uniform(r, 1.0, 3.0), lo)})(uniform(r, 0.5, 2.0)),
        lambda i: {"c": np.minimum(np.maximum(i["x"], i["lo"]), i["hi"])},
    ),
    "norms": (
        "fn f(a: vec3<f32>, b: vec3<f32>) -> f32 {\n    let n = normalize(a);\n    let l = length(a + b);\n"
        "    return l;\n}",
        [[(0.5, 2.0), (-1.0, 1.0), (0.0, 3.0)], [(0.0, 1.0), (0.0, 1.0), (0.0, 1.0)]], None, None,
        lambda r: {"a": [uniform(r, 0.5, 2.0), uniform(r, -1.0, 1.0), uniform(r, 0.0, 3.0)],
                   "b": [uniform(r, 0.0, 1.0) for _ in range(3)]},
        lambda i: {"n": normalize3(i["a"]),
                   "l": np.sqrt(sum((i["a"][k] + i["b"][k]) * (i["a"][k] + i["b"][k]) for k in range(3)))},
    ),
    "math_builtins": (
        "fn f(x: f32, y: f32) -> f32 {\n    let a = atan2(y, x);\n    let p = pow(x, y);\n    let m = mix(x, y, 0.25);\n"
        "    let g = fma(x, y, 1.0);\n    let fl = floor(x * 3.0) + fract(y);\n    let e = exp(y) + sqrt(x);\n"
        "    let s = sin(x) * cos(y);\n    return a;\n}",
        [(0.5, 4.0), (-2.0, 2.0)], None, None,
        lambda r: {"x": uniform(r, 0.5, 4.0), "y": uniform(r, -2.0, 2.0)},
        lambda i: {"a": np.arctan2(i["y"], i["x"]), "p": np.power(i["x"], i["y"]),
                   "m": i["x"] * F(0.75) + i["y"] * F(0.25), "g": (i["x"].astype(np.float64) * i["y"] + 1.0).astype(F),
                   "fl": np.floor(i["x"] * F(3.0)) + (i["y"] - np.floor(i["y"])), "e": np.exp(i["y"]) + np.sqrt(i["x"]),
                   "s": np.sin(i["x"]) * np.cos(i["y"])},
    ),
    "image_upper_index": (
        "@group(0) @binding(0) var t: texture_2d<f32>;\nfn f(i: vec2<u32>) -> u32 {\n"
        "    let u = textureDimensions(t) - 1u;\n    let c = clamp(i, vec2<u32>(0u), textureDimensions(t) - 1u);\n"
        "    return c.x;\n}",
        [[("int", 0, 1000), ("int", 0, 1000)]], {"t": ("image", "t", [(1, 256), (4, 128)], [(0.0, 1.0)] * 4)}, None,
        lambda r: {"i": [integers(r, 0, 1000, np.uint32), integers(r, 0, 1000, np.uint32)],
                   "w": integers(r, 1, 256, np.uint32), "h": integers(r, 4, 128, np.uint32)},
        lambda i: {"u": [i["w"] - np.uint32(1), i["h"] - np.uint32(1)],
                   "c": [np.minimum(i["i"][0], i["w"] - np.uint32(1)), np.minimum(i["i"][1], i["h"] - np.uint32(1))]},
    ),
    "integer_wrap_around": (
        "fn f(a: u32, b: u32, i: i32) -> u32 {\n    let d = a - b;\n    let s = i + 2147483647;\n    let k = a * 3u;\n"
        "    return d;\n}",
        [("int", 0, 3), ("int", 0, 5), ("int", -10, 10)], None, None,
        lambda r: {"a": integers(r, 0, 3, np.uint32), "b": integers(r, 0, 5, np.uint32),
                   "i": integers(r, -10, 10, np.int32)},
        lambda i: {"d": i["a"] - i["b"], "s": i["i"] + np.int32(2147483647), "k": i["a"] * np.uint32(3)},
    ),
    "budget_sum": (
        "@group(0) @binding(0) var s: sampler;\n@group(0) @binding(1) var A: texture_2d<f32>;\n"
        "@group(0) @binding(2) var B: texture_2d<f32>;\nfn f(uv: vec2<f32>, w: f32) -> f32 {\n"
        "    let sum = textureSampleLevel(A, s, uv, 0.0).x + textureSampleLevel(B, s, uv, 0.0).x * w;\n"
        "    return sum;\n}",
        [[(0.0, 1.0), (0.0, 1.0)], (0.0, 1.0)],
        {"A": ("image", "A", [(1, 8), (1, 8)], [(0.0, 40000.0)] * 4),
         "B": ("image", "B", [(1, 8), (1, 8)], [(0.0, 40000.0)] * 4)},
        [("additive_texture_budget", "out", "A", "B", "C", "D", 65504.0)],
        # The budget promises the texels' sum stays within the maximum.
        lambda r: (lambda a: {"a": a, "b": np.minimum(uniform(r, 0.0, 40000.0), F(65504.0) - a),
                              "w": uniform(r, 0.0, 1.0)})(uniform(r, 0.0, 40000.0)),
        lambda i: {"sum": i["a"] + i["b"] * i["w"]},
    ),
}


def inside(lane, value):
    if lane[0] == "int":
        return lane[1] <= int(value) <= lane[2]
    _, lo, hi, nan, pinf, ninf = lane
    v = float(value)
    if math.isnan(v):
        return nan
    if v == math.inf:
        return pinf
    if v == -math.inf:
        return ninf
    return lo <= v <= hi


@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_sampled_results_lie_inside_the_abstract_results(name):
    source, args, globals_, invariants, sample, transcribe = FIXTURES[name]
    by_name, _, _ = evaluate(source, "f", args, globals_, invariants)
    rng = np.random.default_rng(zlib.crc32(name.encode()))
    with np.errstate(all="ignore"):
        results = transcribe(sample(rng))
    checked = 0
    for let, samples in results.items():
        lanes = lanes_of(by_name[let])
        columns = samples if isinstance(samples, list) else [samples]
        assert len(lanes) == len(columns), (let, by_name[let])
        for lane, column in zip(lanes, columns):
            outside = [v for v in np.asarray(column).tolist() if not inside(lane, v)]
            assert not outside, (let, lane, outside[:5])
            checked += len(column)
    assert checked >= SAMPLES
