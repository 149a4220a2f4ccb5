"""The WGSL front end's validation from Python through the test builds'
`_wgsl_validate_for_test`: a valid module's entry points as (name, stage)
in module order and its functions, or the first refusal placed as
"<line>:<column>: <message>"."""

import pytest

import _quarvex as q


def test_two_entry_points_in_module_order():
    source = (
        "fn helper() -> vec4<f32> { return vec4<f32>(1.0); }\n"
        "@fragment fn fs_main() -> @location(0) vec4<f32> { return helper(); }\n"
        "@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {\n"
        "  return vec4<f32>(f32(i));\n}\n"
    )
    result = q._wgsl_validate_for_test(source)
    assert result == {
        "ok": True,
        "entry_points": [("fs_main", "fragment"), ("vs_main", "vertex")],
        "functions": ["helper", "fs_main", "vs_main"],
    }


@pytest.mark.parametrize(
    "source, place, words",
    [
        ("fn f() -> f32 { return 1u; }", "1:17:", ["f32", "u32"]),
        ("fn a() { b(); }\nfn b() { a(); }", "2:10:", ["recursion", "a -> b -> a"]),
        ("@compute @workgroup_size(1)\nfn main() {\n  discard;\n}", "3:3:", ["discard", "compute"]),
        (
            "struct U { v: f32 }\n@group(0) @binding(0) var<uniform> u: U;\n"
            "@compute @workgroup_size(1) fn main() {\n  u.v = 2.0;\n}",
            "4:3:",
            ["uniform"],
        ),
    ],
)
def test_refusals_are_placed(source, place, words):
    result = q._wgsl_validate_for_test(source)
    assert result["ok"] is False
    assert result["error"].startswith(place + " ")
    for word in words:
        assert word in result["error"]


# The smallest modules that break one rule each, refused with the rule.
REFUSED = [
    ("@group(0) @binding(0) var<private> x: f32;\nfn f() -> f32 { return x; }", "1:1:",
     "the variable x is no resource and takes no @group or @binding"),
    ("@group(0) @binding(0) var<workgroup> x: f32;\n@compute @workgroup_size(1) fn main() { x = 1.0; }", "1:1:",
     "the variable x is no resource and takes no @group or @binding"),
    ("var<uniform> u: vec4<f32>;\nfn f() -> f32 { return u.x; }", "1:1:", "the resource u needs @group and @binding"),
    ("@group(0) @binding(3) var<uniform> a: vec4<f32>;\n@group(0) @binding(3) var<uniform> b: vec4<f32>;\n"
     "@fragment fn fs() -> @location(0) vec4<f32> { return a + b; }", "3:58:",
     "a and b are both @group(0) @binding(3) in the entry point fs"),
    ("fn f(i: f32) -> f32 { var a = array<f32, 4>(1.0, 2.0, 3.0, 4.0); return a[i]; }", "1:73:",
     "an index must be i32 or u32, not f32"),
    ("@compute @workgroup_size(1) fn main(@builtin(global_invocation_id) g: vec3<f32>) { }", "1:37:",
     "built-in GlobalInvocationId is vec3<u32>, not vec3<f32>"),
    ("@fragment fn fs(@builtin(position) p: vec3<f32>) -> @location(0) vec4<f32> { return vec4<f32>(p, 1.0); }",
     "1:17:", "built-in Position is vec4<f32>, not vec3<f32>"),
    ("fn f(x: f32) -> f32 { if (x > 0.0) { return 1.0; } }", "1:1:", "f can end without returning f32"),
    ("fn f() { break; }", "1:10:", "break is only allowed in a loop or a switch"),
    ("fn f() { continue; }", "1:10:", "continue is only allowed in a loop"),
    ("fn f(x: i32) -> i32 { switch (x) { case 1: { return 1; } } return 0; }", "1:23:",
     "a switch needs a default case"),
    ("fn f() -> f32 { return 1e39f; }", "1:24:", "the literal 1e39f is out of range for f32"),
    ("fn f() -> f32 { return 1e999999999999; }", "1:24:", "the literal 1e999999999999 is out of range"),
    ("fn f() -> f32 { return 0x1p99999; }", "1:24:", "the literal 0x1p99999 is out of range"),
    ("fn f() -> i32 { var arr: array<i32,5>; if (arr[7i] > 0i) { return 1; } return 0; }", "1:44:",
     "index 7 is out of bounds of array<i32, 5>, which has 5 elements"),
    ("fn f() -> f32 { let v = vec2<f32>(1.0, 2.0); return v[2]; }", "1:53:", "index 2 is out of bounds of vec2<f32>"),
    # A continuing block is left at its end or by its break-if only.
    ("fn f() { loop { continuing { break; } } }", "1:30:",
     "break cannot leave a continuing block; use break if at its end"),
    ("fn f(x: i32) { loop { continuing { if (x > 0) { break; } } } }", "1:49:",
     "break cannot leave a continuing block; use break if at its end"),
    ("fn f() { loop { continuing { continue; } } }", "1:30:", "continue is not allowed in a continuing block"),
    ("fn f(x: i32) { loop { if (x > 1) { break; } continuing { switch (x) { case 1: { continue; } default: {} } } } }",
     "1:81:", "continue is not allowed in a continuing block"),
    ("fn f() -> i32 { loop { continuing { return 1; } } }", "1:37:", "return is not allowed in a continuing block"),
    ("fn f(x: i32) { loop { continuing { loop { if (x > 0) { return; } break; } } } }", "1:56:",
     "return is not allowed in a continuing block"),
    # Constant expressions as indices, bound like literals.
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[2 + 5]; }", "1:47:",
     "index 7 is out of bounds of array<i32, 5>, which has 5 elements"),
    ("const I = 2;\nfn f() -> i32 { var arr: array<i32,5>; return arr[I * 3 - 1]; }", "2:47:",
     "index 5 is out of bounds of array<i32, 5>, which has 5 elements"),
    ("const I = 2;\nconst J = I + 3;\nfn f() -> i32 { var arr: array<i32,5>; return arr[J]; }", "3:47:",
     "index 5 is out of bounds of array<i32, 5>, which has 5 elements"),
    ("fn f() -> i32 { const i = 2; const j = i + 5; var arr: array<i32,5>; return arr[j]; }", "1:77:",
     "index 7 is out of bounds of array<i32, 5>, which has 5 elements"),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[1 - 2]; }", "1:47:",
     "index -1 is out of bounds of array<i32, 5>, which has 5 elements"),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[0u - 1u]; }", "1:47:",
     "index 4294967295 is out of bounds of array<i32, 5>, which has 5 elements"),
    ("fn f() -> i32 { var arr: array<array<i32,3>,5>; return arr[1][1 + 2]; }", "1:56:",
     "index 3 is out of bounds of array<i32, 3>, which has 3 elements"),
    ("fn f() -> f32 { let v = vec3<f32>(1.0); return v[-(-3)]; }", "1:48:",
     "index 3 is out of bounds of vec3<f32>, which has 3 elements"),
    ("fn f() -> f32 { var m: mat2x2<f32>; return m[i32(2.5)].x; }", "1:44:",
     "index 2 is out of bounds of mat2x2<f32>, which has 2 elements"),
    # A function const of concrete type is a constant in arithmetic too,
    # as are the parts of a constant vector, matrix or array.
    ("fn f() -> i32 { const i = 2i; var arr: array<i32,4>; return arr[i + 5]; }", "1:61:",
     "index 7 is out of bounds of array<i32, 4>, which has 4 elements"),
    ("fn f() -> i32 { const i: u32 = 2; var arr: array<i32,4>; return arr[i * 3]; }", "1:65:",
     "index 6 is out of bounds of array<i32, 4>, which has 4 elements"),
    ("fn f() -> i32 { const i = 2i; const j = i * 2i; var arr: array<i32,4>; return arr[j + 0]; }", "1:79:",
     "index 4 is out of bounds of array<i32, 4>, which has 4 elements"),
    ("fn f() -> f32 { const i = 2i; var v: vec4<f32>; return v[i + 2]; }", "1:56:",
     "index 4 is out of bounds of vec4<f32>, which has 4 elements"),
    ("fn f() -> f32 { const i = 1u; var m: mat3x3<f32>; return m[0][i * 3u]; }", "1:58:",
     "index 3 is out of bounds of vec3<f32>, which has 3 elements"),
    ("fn f() -> i32 { const v = vec2<i32>(1, 2); var arr: array<i32,4>; return arr[v.y + 5]; }", "1:74:",
     "index 7 is out of bounds of array<i32, 4>, which has 4 elements"),
    ("fn f() -> i32 { const m = mat2x2<f32>(1.0, 2.0, 3.0, 9.0); var arr: array<i32,4>; return arr[i32(m[1][1])]; }",
     "1:90:", "index 9 is out of bounds of array<i32, 4>, which has 4 elements"),
    ("fn f() -> i32 { const a = array<i32,2>(1, 2); var arr: array<i32,4>; return arr[a[1] + 5]; }", "1:77:",
     "index 7 is out of bounds of array<i32, 4>, which has 4 elements"),
    ("fn f() -> i32 { var arr: array<i32,4>; return arr[vec2<i32>(1, 7).y]; }", "1:47:",
     "index 7 is out of bounds of array<i32, 4>, which has 4 elements"),
    ("fn f() -> i32 { const v = vec3<i32>(1, 7, 2); var arr: array<i32,4>; return arr[v.zy[0] + 2]; }", "1:77:",
     "index 4 is out of bounds of array<i32, 4>, which has 4 elements"),
    ("fn f() -> i32 { const i = 2i; var arr: array<i32,4>; return arr[abs(i - 9)]; }", "1:61:",
     "index 7 is out of bounds of array<i32, 4>, which has 4 elements"),
    ("fn f() -> i32 { var arr: array<i32,4>; return arr[select(0, 2 + 5, true)]; }", "1:47:",
     "index 7 is out of bounds of array<i32, 4>, which has 4 elements"),
]


@pytest.mark.parametrize("source, place, reason", REFUSED)
def test_modules_breaking_one_rule_are_refused_with_it(source, place, reason):
    result = q._wgsl_validate_for_test(source)
    assert result["ok"] is False
    assert result["error"].startswith(place + " " + reason)


ACCEPTED = [
    # break leaves a switch; continue inside a switch inside a loop; a loop
    # that only returns ends the function.
    "fn f(x: i32) -> i32 { var s = 0; for (var i = 0; i < x; i++) { switch (i) { case 1: { continue; } "
    "default: { break; } } s += i; } return s; }",
    "fn f() -> i32 { loop { return 1; } }",
    "fn f(x: i32) -> i32 { switch (x) { case 1: { return 1; } default: { return 0; } } }",
    "fn f() -> f32 { let v = vec2<f32>(1.0, 2.0); return v[1] + 3.4028235e38f; }",
    # A break-if ends a continuing block; loops and switches in one keep
    # their own break and continue.
    "fn f(x: i32) { var i = 0; loop { let j = i + 1; continuing { i = j; break if j > x; } } }",
    "fn f(x: i32) { loop { if (x > 0) { break; } continuing { loop { if (x > 1) { break; } continue; } "
    "switch (x) { default: { break; } } for (var k = 0; k < 2; k++) { continue; } } } }",
    # An index computed from a named value is a run-time index.
    "fn f() -> i32 { let i = 2; var arr: array<i32,5>; return arr[i + 5]; }",
    "fn f() -> i32 { let i = 2; let j = i + 5; var arr: array<i32,5>; return arr[j]; }",
    "const N = 3;\nfn f() -> i32 { var arr: array<i32,5>; return arr[N + 1]; }",
    # ... and so is one computed from a named value by a conversion, a
    # built-in or a select, or read from a named vector.
    "fn f() -> i32 { let i = 2; var arr: array<i32,4>; return arr[i32(f32(i) * 4.0)]; }",
    "fn f() -> i32 { let i = 7.0; var arr: array<i32,4>; return arr[i32(i)]; }",
    "fn f() -> i32 { let i = 2; var arr: array<i32,4>; return arr[max(i, 7)]; }",
    "fn f() -> i32 { let c = true; var arr: array<i32,4>; return arr[select(0, 7, c)]; }",
    "fn f() -> i32 { let v = vec2<i32>(1, 7); var arr: array<i32,4>; return arr[v.y]; }",
    "fn f() -> i32 { const i = 2i; let j = i; var arr: array<i32,4>; return arr[j + 5]; }",
    "fn f() -> i32 { const i = 2i; const v = vec4<i32>(i); var arr: array<i32,4>; return arr[v.w + 1]; }",
]


@pytest.mark.parametrize("source", ACCEPTED)
def test_modules_within_the_rules_are_accepted(source):
    assert q._wgsl_validate_for_test(source)["ok"] is True


def test_a_let_naming_a_constant_leaves_the_constant_a_constant():
    # `j` is a run-time value, `i + 5` still a constant expression. (naga
    # accepts this module: it takes `i` for a run-time value once a `let`
    # names it.)
    source = "fn f() -> i32 { const i = 2i; let j = i; var arr: array<i32,4>; return arr[j] + arr[i + 5]; }"
    result = q._wgsl_validate_for_test(source)
    assert result["ok"] is False
    assert result["error"].startswith("1:81: index 7 is out of bounds of array<i32, 4>, which has 4 elements")


def test_source_must_be_text():
    with pytest.raises(TypeError):
        q._wgsl_validate_for_test(b"fn f() {}")
