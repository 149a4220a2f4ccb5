"""Function runs of the shader verifier through the test builds'
`_shader_ir_run`: statements executed over abstract frames, the returned
values with their lines, the frames that fall through, the alarms, and the
refusals of the hook."""

import re
import time
from pathlib import Path

import pytest

import _quarvex as q


def interval(lo, hi, neg_zero=False):
    return (
        f"Float(Interval {{ lo: {lo}, hi: {hi}, may_nan: false, may_pos_inf: false, may_neg_inf: false, "
        f"may_neg_zero: {'true' if neg_zero else 'false'} }})"
    )


BRANCHES = """fn f(c: bool, x: f32) -> f32 {
    var r = x;
    if c {
        r = r + 1.0;
    }
    return r;
}"""

CALLS = """fn bump(p: ptr<function, f32>) {
    *p = *p * 2.0;
}
fn pick(s: i32) -> f32 {
    switch s {
        case 0 { return 1.0; }
        default { return 3.0; }
    }
}
fn f(s: i32) -> f32 {
    var v = pick(s);
    bump(&v);
    return v;
}"""


@pytest.mark.parametrize(
    "source, function, arguments, returns",
    [
        (BRANCHES, "f", [True, 1.0], [(6, interval("2.0", "2.0"))]),
        (BRANCHES, "f", [False, (1.0, 2.0)], [(6, interval("1.0", "2.0"))]),
        (BRANCHES, "f", [("bool", True, True), 1.0], [(6, interval("1.0", "2.0"))]),
        (CALLS, "f", [("int", 5, 5)], [(13, interval("6.0", "6.0"))]),
        # The default case is entered whatever the selector.
        (CALLS, "f", [("int", 0, 0)], [(13, interval("2.0", "6.0"))]),
        (CALLS, "f", [("int", -4, 4)], [(13, interval("2.0", "6.0"))]),
        ("fn f(v: vec2<f32>) -> f32 {\n    return v.y;\n}", "f", [[0.5, (1.0, 4.0)]], [(2, interval("1.0", "4.0"))]),
    ],
)
def test_runs_return_the_values_of_every_path(source, function, arguments, returns):
    result = q._shader_ir_run(source, function, arguments)
    assert [(r["line"], r["value"]) for r in result["returns"]] == returns
    assert result["fallthrough"] == 0
    assert result["alarms"] == []


def test_an_entry_point_runs_with_its_globals_and_reports_its_alarms():
    source = """var<workgroup> counter: atomic<u32>;
var<private> seen: u32;
@compute @workgroup_size(1)
fn main() {
    let old = atomicAdd(&counter, 1u);
    seen = old;
    let swapped = atomicCompareExchangeWeak(&counter, 1u, 2u);
}"""
    result = q._shader_ir_run(source, "main", (), {"counter": ("int", 0, 3)})
    # `&counter` is one expression, placed where it is first written.
    assert result == {
        "returns": [],
        "fallthrough": 1,
        "alarms": [{"line": 5, "kind": "unsupported_ir", "detail": "compare-exchange atomic is not yet interpreted"}],
    }


def test_a_bare_return_and_a_callee_without_return():
    source = """fn stop() {
    discard;
}
fn f(x: f32) {
    stop();
    if x > 0.0 {
        return;
    }
}"""
    result = q._shader_ir_run(source, "f", [(-1.0, 1.0)])
    assert result["returns"] == [{"line": 1, "value": None}]
    assert result["fallthrough"] == 1
    assert result["alarms"] == [
        {"line": 1, "kind": "unsupported_ir", "detail": 'called function "stop" has no reachable return'}
    ]


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ([1.0, 2.0], ValueError, "f takes 1 arguments, not 2"),
        ([(2.0, 1.0)], ValueError, "a float range must be finite and ordered"),
        ([float("nan")], ValueError, "a float range must be finite and ordered"),
        (["x"], TypeError, "arguments must be a float, a bool, a tuple or a list, not str"),
        (5, TypeError, "arguments must be a list, not int"),
    ],
)
def test_bad_arguments_are_refused(arguments, error, message):
    with pytest.raises(error, match=re.escape(message)):
        q._shader_ir_run("fn f(x: f32) -> f32 {\n    return x;\n}", "f", arguments)


def test_bad_sources_and_names_are_refused():
    with pytest.raises(ValueError, match=r"^1:"):
        q._shader_ir_run("fn f( -> f32 {}", "f")
    with pytest.raises(ValueError, match="no function g"):
        q._shader_ir_run("fn f() -> f32 {\n    return 1.0;\n}", "g")
    with pytest.raises(ValueError, match="no global w"):
        q._shader_ir_run("fn f() -> f32 {\n    return 1.0;\n}", "f", (), {"w": 1.0})


NESTED_HELPER = "fn h(x: i32, i: i32) -> i32 { return x + i; }\n"


# A var declared inside a loop takes its initial value again on every pass,
# so an inner loop runs from the outer loop's current state each time.
@pytest.mark.parametrize("source, arguments, returned", [
    ("fn f(a: i32) -> i32 {\n    var s: i32 = 0i;\n"
     "    for (var i: i32 = 0i; i < 3i; i++) { for (var k: i32 = 0i; k < 2i; k++) { s = s + i; } }\n"
     "    return s;\n}", [("int", 0, 10)], "Int { lo: 6, hi: 6 }"),
    (NESTED_HELPER + "fn f(x: i32) -> i32 {\n    var s: i32 = 0i;\n"
     "    for (var i: i32 = 0i; i < 3i; i++) { for (var k: i32 = 0i; k < 2i; k++) { s = s + h(x, i); } }\n"
     "    return s;\n}", [("int", 1, 2)], "Int { lo: 12, hi: 18 }"),
    # A var without initialiser is zero again on every pass.
    ("fn f(a: i32) -> i32 {\n    var s: i32 = 0i;\n"
     "    for (var i: i32 = 0i; i < 3i; i++) { var t: i32; t = t + 1i; s = s + t; }\n"
     "    return s;\n}", [("int", 0, 10)], "Int { lo: 3, hi: 3 }"),
])
def test_inner_loops_run_from_the_outer_loops_state(source, arguments, returned):
    (result,) = q._shader_ir_run(source, "f", arguments)["returns"]
    assert result["value"] == returned


# A float beyond the integer type converts to the type's largest float
# (2^31 - 128, 2^32 - 256) or, on a saturating device, to the type's end:
# never to a value the type does not hold.
@pytest.mark.parametrize("source, box, returned", [
    ("fn f(x: f32) -> i32 { return i32(x) - 2147483000i; }", (3e9, 4e9), "Int { lo: 520, hi: 647 }"),
    ("fn f(x: f32) -> i32 { return i32(x); }", (-5e9, -3e9), "Int { lo: -2147483648, hi: -2147483648 }"),
    ("fn f(x: f32) -> u32 { return u32(x); }", (5e9, 6e9), "Int { lo: 4294967040, hi: 4294967295 }"),
    ("fn f(x: f32) -> u32 { return u32(x); }", (-3.0, 2.5), "Int { lo: 0, hi: 2 }"),
    ("fn f(x: f32) -> i32 { return i32(x); }", (-1.5, 2147483520.0), "Int { lo: -1, hi: 2147483520 }"),
])
def test_float_to_integer_conversions_stay_in_the_type(source, box, returned):
    (result,) = q._shader_ir_run(source, "f", [box])["returns"]
    assert result["value"] == returned


MATRIX = "let m = mat2x2<f32>(vec2<f32>(a, 1.0), vec2<f32>(2.0, a)); "


# A matrix times itself is a product, not the square of each entry: for
# a in [-2, 3], (m * m)[1].x is 4a.
@pytest.mark.parametrize("body, returned", [
    ("let p = m * m; return p[1].x;", "Float(Interval { lo: -8.0, hi: 12.0, may_nan: false, may_pos_inf: false, "
                                      "may_neg_inf: false, may_neg_zero: true })"),
    ("let p = vec2<f32>(1.0, a) * m; return p.y;", "Float(Interval { lo: -4.0, hi: 11.0, may_nan: false, "
                                                   "may_pos_inf: false, may_neg_inf: false, may_neg_zero: true })"),
    ("let v = vec2<f32>(a, 1.0); let p = v * v; return p.x;", "Float(Interval { lo: 0.0, hi: 9.0, may_nan: false, "
                                                              "may_pos_inf: false, may_neg_inf: false, "
                                                              "may_neg_zero: true })"),
])
def test_matrix_products_are_products(body, returned):
    source = "fn f(a: f32) -> f32 { " + MATRIX + body + " }"
    (result,) = q._shader_ir_run(source, "f", [(-2.0, 3.0)])["returns"]
    assert result["value"] == returned


@pytest.mark.parametrize("body, returned", [
    ("det_zu = 5u; return det_zu;", "Int { lo: 5, hi: 5 }"),
    # fract of a tiny negative may be 1.0.
    ("det_zu = u32(fract(s)); return det_zu;", "Int { lo: 0, hi: 1 }"),
])
def test_the_determinism_zero_follows_its_stores(body, returned):
    source = "var<private> det_zu: u32 = 0u;\nfn f(s: f32) -> u32 { " + body + " }"
    (result,) = q._shader_ir_run(source, "f", [(-1000.0, 1000.0)])["returns"]
    assert result["value"] == returned


def test_a_barrier_is_the_value_itself_only_while_the_determinism_zero_is_zero():
    barrier = "return bitcast<f32>(bitcast<u32>(x) | det_zu); }"
    seeded = "var<private> det_zu: u32 = 0u;\nfn f(x: f32, s: f32) -> f32 { det_zu = u32(fract(s)); " + barrier
    plain = "var<private> det_zu: u32 = 0u;\nfn f(x: f32, s: f32) -> f32 { " + barrier
    arguments = [(1.0, 1.0), (-1.0, 1.0)]
    (kept,) = q._shader_ir_run(plain, "f", arguments)["returns"]
    assert kept["value"] == ("Float(Interval { lo: 1.0, hi: 1.0, may_nan: false, may_pos_inf: false, "
                             "may_neg_inf: false, may_neg_zero: false })")
    (after_seed,) = q._shader_ir_run(seeded, "f", arguments)["returns"]
    assert after_seed["value"] != kept["value"]


def test_an_inner_loop_store_past_the_array_is_not_proven():
    source = """fn f(a: i32) -> i32 {
    var arr: array<u32, 4> = array<u32, 4>(1u, 2u, 3u, 4u);
    var s: i32 = 0i;
    for (var i: i32 = 0i; i < 3i; i++) { for (var k: i32 = 0i; k < 2i; k++) { s = s + i; arr[i * 3i] = 7u; } }
    return s;
}
"""
    contract = "\n".join(["[module]", 'path = "src/shaders/fixture.wgsl"', 'owner = "verify"', 'expiry = "2027-12-30"',
                          "", "[[entry]]", 'name = "f"', 'proof_status = "proven"', 'inputs = ["value:a:0:10"]',
                          'outputs = ["return:0:0"]']) + "\n"
    verdict = q._shader_verify("fixture", "src/shaders/fixture.wgsl", "f", source, "fixture.toml",
                               contract_text=contract, today="2026-12-30")
    assert verdict["proof_status"] == "unproven"
    assert sorted(a["kind"] for a in verdict["alarms"]) == ["output_range", "possible_oob"]


@pytest.mark.parametrize("source, arguments, message", [
    # Without a default the switch is no valid WGSL: its run would report
    # only `return 1` for x in [0, 5].
    ("fn f(x: i32) -> i32 { switch (x) { case 1: { return 1; } } return 0; }", (("int", 0, 5),),
     "a switch needs a default case"),
    ("fn f(x: i32) -> i32 { var arr: array<i32, 5>; if (arr[7i] > 0i) { return 1; } return x; }", (("int", 0, 5),),
     "index 7 is out of bounds of array<i32, 5>"),
])
def test_only_valid_modules_are_run(source, arguments, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        q._shader_ir_run(source, "f", arguments)


DETERMINISM_LIBRARY = (
    Path(__file__).resolve().parents[3] / "src/shaders/includes/determinism.wgsl"
).read_text(encoding="utf-8")

# Shaped like the library's two-lane dot product (two vector barriers, two
# products, one sum, two scalar barriers) but computing x.x² + x.y²: from
# [0, 10]² and [0, 1]² it reaches 200, where a dot product stops at 20.
SQUARES_SHAPED_AS_DOT = """
fn squares(a: vec2<f32>, b: vec2<f32>) -> f32 {
    let x = det_barrier2(a);
    let y = det_barrier2(b);
    return det_barrier(x.x * x.x) + det_barrier(x.y * x.y);
}
fn call_squares(a: vec2<f32>, b: vec2<f32>) -> f32 {
    return squares(a, b);
}
"""

# Without the library: its own barriers, and a squared norm shaped like the
# kernel's that adds 4 y instead of y²; from [0, 1]² it reaches 5, not 2.
OWN_BARRIERS_SHAPED_AS_DOT = """var<private> det_zu: u32;
fn bar(x: f32) -> f32 {
    return bitcast<f32>(bitcast<u32>(x) | det_zu);
}
fn bar2(v: vec2<f32>) -> vec2<f32> {
    return bitcast<vec2<f32>>(bitcast<vec2<u32>>(v) | vec2<u32>(det_zu));
}
fn norm(a: vec2<f32>, b: vec2<f32>) -> f32 {
    let x = bar2(a);
    let y = bar2(b);
    return bar(x.x * x.x) + bar(y.y * 4.0);
}
fn call_norm(v: vec2<f32>) -> f32 {
    return norm(v, v);
}
"""


# The library's dot product copied word for word, but with barriers that
# negate: the counts of their bitcasts and ORs are a barrier's, their values
# are not, and the dot product of [0, 1]² with itself is at most 0 here.
NEGATING_BARRIERS = """var<private> det_zu: u32;
fn det_barrier(x: f32) -> f32 {
    return bitcast<f32>(bitcast<u32>(-x) | det_zu);
}
fn det_barrier2(v: vec2<f32>) -> vec2<f32> {
    return bitcast<vec2<f32>>(bitcast<vec2<u32>>(-v) | vec2<u32>(det_zu));
}
""" + DETERMINISM_LIBRARY[DETERMINISM_LIBRARY.index("fn det_dot2("):].split("\n}\n")[0] + """
}
fn call_dot(v: vec2<f32>) -> f32 {
    return det_dot2(v, v);
}
"""


@pytest.mark.parametrize(
    "source, function, arguments, highest",
    [
        # The library's own kernel is still summarised as a dot product.
        (DETERMINISM_LIBRARY, "det_dot2", [[(0.0, 10.0)] * 2, [(0.0, 1.0)] * 2], 20.0),
        (DETERMINISM_LIBRARY + SQUARES_SHAPED_AS_DOT, "squares", [[(0.0, 10.0)] * 2, [(0.0, 1.0)] * 2], 200.0),
        (DETERMINISM_LIBRARY + SQUARES_SHAPED_AS_DOT, "call_squares", [[(0.0, 10.0)] * 2, [(0.0, 1.0)] * 2], 200.0),
        (OWN_BARRIERS_SHAPED_AS_DOT, "call_norm", [[(0.0, 1.0)] * 2], 5.0),
        (NEGATING_BARRIERS, "call_dot", [[(0.0, 1.0)] * 2], -0.0),
    ],
)
def test_only_the_librarys_own_kernels_are_summarised_by_their_shape(source, function, arguments, highest):
    result = q._shader_ir_run(source, function, arguments)
    assert len(result["returns"]) == 1
    value = result["returns"][0]["value"]
    assert re.search(r"hi: ([0-9.e+-]+),", value).group(1) == str(highest), value


NESTED_TEXEL_LOOPS = """@group(0) @binding(0) var t: texture_2d<f32>;
fn f() -> f32 {
    var s: f32 = 0.0;
    for (var i: i32 = 0i; i < 12i; i++) { for (var j: i32 = 0i; j < 2i; j++) { s = s + textureLoad(t, vec2<i32>(i, j), 0i).x; } }
    return s;
}
"""


# The image load inside the inner loop is checked with every value the
# outer loop's counter takes: on an 8-wide image, i < 12 reaches column 11.
def test_an_image_load_in_an_inner_loop_sees_the_outer_counter():
    image = ("image", "t", [(8, 8), (8, 8)], [(0.0, 1.0)] * 4)
    run = q._shader_ir_run(NESTED_TEXEL_LOOPS, "f", (), {"t": image})
    (oob,) = [a for a in run["alarms"] if a["kind"] == "possible_oob"]
    assert oob["line"] == 4 and oob["detail"].startswith("textureLoad coordinate is not proved in bounds"), oob


def guarded_updates(count):
    body = "".join(f"    if (x > {i}.5) {{ s = s + 1.0; }}\n" for i in range(count))
    return f"fn f(x: f32) -> f32 {{\n    var s: f32 = 0.0;\n{body}    return s;\n}}\n"


# Each guarded update forks the frame and joins it again: the join costs
# what the two branches changed, not the cache of every expression before
# it (which made 1,600 updates take twelve times as long as 400).
def test_straight_line_joins_take_linear_time():
    def processor_seconds(source):
        start = time.process_time()
        q._shader_ir_run(source, "f", [(0.0, 2000.0)])
        return time.process_time() - start

    short_source, long_source = guarded_updates(400), guarded_updates(1600)
    (result,) = q._shader_ir_run(long_source, "f", [(0.0, 2000.0)])["returns"]
    assert result["value"].startswith("Float(Interval { lo: 0.0, hi: 1600.0,")
    # The least of three of each: a busy machine's shared caches slow a
    # single measurement of processor time too.
    short = min(processor_seconds(short_source) for _ in range(3))
    long = min(processor_seconds(long_source) for _ in range(3))
    assert long < 8 * short + 0.002, (short, long)
