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


def test_source_must_be_text():
    with pytest.raises(TypeError):
        q._wgsl_validate_for_test(b"fn f() {}")
