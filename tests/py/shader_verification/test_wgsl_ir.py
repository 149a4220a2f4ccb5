"""The WGSL front end's typed IR from Python through the test builds'
`_wgsl_ir_for_test`: a function's expressions as (handle, kind, resolved
type, line) and its statements' kinds in execution order."""

import pytest

import _quarvex as q


def test_compound_assignment_is_load_binary_store():
    result = q._wgsl_ir_for_test("fn f() {\n    var x = 1.0;\n    x += 2.0;\n}", "f")
    assert result["ok"]
    assert result["expressions"] == [
        (0, "Literal", "f32", 2),
        (1, "LocalVariable", "ptr<function, f32>", 2),
        (2, "Load", "f32", 3),
        (3, "Literal", "f32", 3),
        (4, "Binary", "f32", 3),
    ]
    # The literal between the load and the add is constant: two evaluation
    # points around it.
    assert result["statements"] == ["Emit", "Emit", "Store"]


def test_for_loop_breaks_at_its_top_and_increments_in_continuing():
    source = "fn f() {\n  var s = 0u;\n  for (var i = 0u; i < 4u; i++) {\n    s += i;\n  }\n}"
    result = q._wgsl_ir_for_test(source, "f")
    assert result["statements"] == ["Block", "Loop", "Emit", "Emit", "If", "Break", "Block", "Emit", "Store",
                                    "Emit", "Emit", "Store"]
    # The condition, negated for the break; the increment on line 3.
    assert result["expressions"][6:8] == [(6, "Binary", "bool", 3), (7, "Unary", "bool", 3)]
    assert result["expressions"][11:] == [(11, "Load", "u32", 3), (12, "Literal", "u32", 3), (13, "Binary", "u32", 3)]


@pytest.mark.parametrize("body, kind, type_", [
    ("let a = b * c;", "Binary", "f32"),
    ("let a = length(vec3(b, c, 1.0));", "Math", "f32"),
    ("let a = textureDimensions(t);", "ImageQuery", "vec2<u32>"),
    ("let a = textureNumLevels(t);", "ImageQuery", "u32"),
    ("let a = atomicLoad(&counter);", "Load", "u32"),
    ("let a = atomicAdd(&counter, 1u);", "AtomicResult", "u32"),
    ("let a = modf(b);", "Math", "__modf_result_f32"),
    ("let a = mat2x2<f32>(b, c, c, b);", "Compose", "mat2x2<f32>"),
    ("let a = textureSampleLevel(t, s, vec2(b, c), 0.0);", "ImageSample", "vec4<f32>"),
    ("let a: u32 = 3;", "Literal", "u32"),
])
def test_the_named_expression_has_its_kind_and_type(body, kind, type_):
    source = ("@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
              "var<workgroup> counter: atomic<u32>;\n"
              "fn f(b: f32, c: f32) {\n    " + body + "\n}")
    result = q._wgsl_ir_for_test(source, "f")
    assert result["ok"], result.get("error")
    rows = [row for row in result["expressions"] if row[3] == 5]
    assert (rows[-1][1], rows[-1][2]) == (kind, type_)


def test_both_uses_of_an_argument_are_one_handle():
    result = q._wgsl_ir_for_test("fn f(x: f32) -> f32 { return x / (x + 1.0); }", "f")
    assert [kind for _, kind, _, _ in result["expressions"]] == ["FunctionArgument", "Literal", "Binary", "Binary"]
    assert result["statements"] == ["Emit", "Return"]


@pytest.mark.parametrize("source, function, error", [
    ("fn f() { let a = b; }", "f", "1:18: unknown name b"),
    ("fn f() { let = 1; }", "f", "1:14: expected identifier, found '='"),
    ("fn f() {}", "g", "no function g"),
])
def test_errors_come_back_as_values(source, function, error):
    assert q._wgsl_ir_for_test(source, function) == {"ok": False, "error": error}


def test_a_non_text_argument_is_a_type_error():
    with pytest.raises(TypeError):
        q._wgsl_ir_for_test(b"fn f() {}", "f")
    with pytest.raises(TypeError):
        q._wgsl_ir_for_test("fn f() {}", 3)
