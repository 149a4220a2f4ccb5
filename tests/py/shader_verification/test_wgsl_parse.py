"""The WGSL front end from Python through the test builds'
`_wgsl_parse_for_test`: the names a module declares, in source order, or
the first error placed by line and column."""

import pathlib

import pytest

import _quarvex as q

SHADERS = pathlib.Path(__file__).resolve().parents[3] / "src" / "shaders"


def test_functions_and_globals_come_back_in_source_order():
    result = q._wgsl_parse_for_test("fn a() {} var<private> g: f32; fn b() {}")
    assert result == {"ok": True, "functions": ["a", "b"], "globals": ["g"]}


def test_every_kind_of_module_value_is_a_global():
    source = "const c = 1;\n@id(3) override o: f32;\nstruct S { x: f32 }\n@group(0) @binding(0) var<uniform> u: S;\n"
    result = q._wgsl_parse_for_test(source)
    assert result == {"ok": True, "functions": [], "globals": ["c", "o", "u"]}


@pytest.mark.parametrize("source, error", [
    ("fn a() { let = 1; }", "1:14: expected identifier, found '='"),
    ("const x = a & b | c;", "1:17: mixing '&' and '|' needs parentheses"),
    ("const x = 1;\n\n  /* never closed", "3:3: unterminated block comment"),
    ("// \u00e9t\u00e9\nconst \u03b1\u03b2 = 0x;", "2:12: hexadecimal literal has no digits"),
])
def test_an_error_names_its_line_and_column(source, error):
    assert q._wgsl_parse_for_test(source) == {"ok": False, "error": error}


def test_hostile_nesting_is_an_error_not_a_crash():
    result = q._wgsl_parse_for_test("const x = " + "(" * 10000 + "1" + ")" * 10000 + ";")
    assert result == {"ok": False, "error": "1:266: nesting exceeds 255 levels"}


LIBRARY = sorted(path.relative_to(SHADERS).as_posix() for path in SHADERS.rglob("*.wgsl"))


def test_the_library_is_there():
    assert len(LIBRARY) > 150


@pytest.mark.parametrize("name", LIBRARY)
def test_every_library_text_without_its_include_lines_parses(name):
    # Include lines are the one thing of the library's texts that is not
    # WGSL; the engine drops them when it assembles a module. The double-float
    # library's placeholders are filled in by its harness first.
    text = "\n".join(line for line in (SHADERS / name).read_text(encoding="utf-8").split("\n")
                     if not line.lstrip().startswith("#include"))
    if "__DD_" in text:
        text = text.replace("__DD_BARRIER_BODY__", "return value;").replace("__DD_TWO_PROD_CALL__", "two_prod_fma")
    result = q._wgsl_parse_for_test(text)
    assert result["ok"], result["error"]
    assert result["functions"] or result["globals"] or "struct" in text


def test_a_non_text_source_is_a_type_error():
    with pytest.raises(TypeError):
        q._wgsl_parse_for_test(b"fn a() {}")
