"""The WGSL front end against naga (the validator inside the `wgpu` package):
on every shader file of the library and on a fixed-seed corpus of mutations
of the files it accepts, the front end accepts nothing naga refuses and
refuses nothing naga accepts. Each
mutation breaks one rule a shader can break by a small edit: decorations on
the wrong address space, missing or shared bindings, built-in value types,
paths without a return, stray break and continue, a switch without default,
literals beyond their type, float and out-of-range constant indices (as
literals and as constant expressions), break, continue and return leaving a
loop's continuing block, swapped types, mixed swizzles, a built-in's value
dropped, and functions renamed to begin like a built-in. A table of small programs on both
sides of those rules (function consts and lets in index arithmetic among
them) and fixed-seed random programs computing an index from consts, lets,
literals and built-ins are accepted or refused by both alike."""

import random
import re
from pathlib import Path

import pytest

import _quarvex as q

wgpu = pytest.importorskip("wgpu")

from naga_validator import naga_acceptor  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]
LIBRARY = sorted((ROOT / "src/shaders").rglob("*.wgsl"))
MUTATIONS = 400


@pytest.fixture(scope="module")
def naga():
    return naga_acceptor()


def ours(source):
    return q._wgsl_validate_for_test(source)["ok"]


def _one(pattern, replacement):
    def mutate(rng, source):
        found = list(re.finditer(pattern, source))
        if not found:
            return None
        m = rng.choice(found)
        return source[:m.start()] + m.expand(replacement) + source[m.end():]
    return mutate


MUTATORS = [
    ("binding on a non-resource", _one(r"var<(private|workgroup)>", r"@group(0) @binding(77) var<\1>")),
    ("resource without binding", _one(r"@group\(\d+\)\s*@binding\(\d+\)\s*(var<(uniform|storage))", r"\1")),
    ("shared binding", _one(r"@binding\(\d+\)", "@binding(0)")),
    ("invocation id type", _one(r"(global_invocation_id\)\s*\w+\s*:\s*)vec3<u32>", r"\1vec3<f32>")),
    ("position type", _one(r"(@builtin\(position\)\s*\w+\s*:\s*)vec4<f32>", r"\1vec3<f32>")),
    ("dropped return", _one(r"return [^;]*;", "")),
    ("stray break", _one(r"(fn \w+\([^)]*\)[^{]*\{)", r"\1 break;")),
    ("stray continue", _one(r"(fn \w+\([^)]*\)[^{]*\{)", r"\1 continue;")),
    ("no default", _one(r"default\s*:?", "case 12345")),
    ("literal beyond f32", _one(r"\b\d+\.\d+\b", "1e39f")),
    ("float index", _one(r"\[(\w+)\]", r"[f32(\1)]")),
    ("constant index out of range", _one(r"\[(\d+)u?i?\]", "[99]")),
    ("constant expression index out of range", _one(r"\[(\d+)(u|i)?\]", r"[\1\2 + 90\2]")),
    ("named constant index out of range",
     lambda rng, source: None if not re.search(r"\[\d+u?i?\]", source) else
     "const QV_FAR = 45;\n" + _one(r"\[(\d+)u?i?\]", "[QV_FAR * 2 - 1]")(rng, source)),
    ("break leaving continuing",
     _one(r"(fn \w+\([^)]*\)[^{]*\{)", r"\1 loop { if (true) { break; } continuing { if (false) { break; } } }")),
    ("continue in continuing",
     _one(r"(fn \w+\([^)]*\)[^{]*\{)", r"\1 loop { if (true) { break; } continuing { continue; } }")),
    ("return in continuing",
     _one(r"(fn \w+\([^)]*\)\s*\{)", r"\1 loop { if (true) { break; } continuing { loop { return; } } }")),
    ("f32 to i32", _one(r"\bf32\b", "i32")),
    ("u32 to i32", _one(r"\bu32\b", "i32")),
    ("vec3 to vec4", _one(r"vec3<f32>", "vec4<f32>")),
    ("mixed swizzle", _one(r"\.xy\b", ".xg")),
    ("discarded built-in value", _one(r"(fn \w+\([^)]*\)[^{]*\{)", r"\1 abs(1.0);")),
    ("function renamed like a built-in", _one(r"\bfn (\w+)\(", r"fn atomic\1(")),
]


def test_the_library_files_the_front_end_accepts_naga_accepts_too(naga):
    accepted = [p for p in LIBRARY if ours(p.read_text())]
    # Most files stand alone; the rest are pieces of larger programs.
    assert len(accepted) > 50
    assert [str(p.relative_to(ROOT)) for p in accepted if not naga(p.read_text())] == []


def test_no_mutation_of_the_library_is_accepted_or_refused_by_the_front_end_alone(naga):
    rng = random.Random(241)
    sources = [p.read_text() for p in LIBRARY if ours(p.read_text())]
    # Each mutator draws from the files it applies to, so that every rule is
    # broken however rare its pattern is in the library.
    applicable = {kind: [s for s in sources if mutate(random.Random(0), s) is not None] for kind, mutate in MUTATORS}
    disagreements, refused_by_both, kinds = [], 0, set()
    made = 0
    while made < MUTATIONS:
        kind, mutate = rng.choice(MUTATORS)
        source = rng.choice(applicable[kind])
        mutated = mutate(rng, source)
        if mutated is None or mutated == source:
            continue
        made += 1
        front_end, oracle = ours(mutated), naga(mutated)
        if front_end != oracle:
            disagreements.append((kind, mutated))
        refused_by_both += not front_end and not oracle
        kinds.add(kind)
    assert [kind for kind, _ in disagreements] == []
    # The corpus exercises every mutator and mostly breaks the modules.
    assert kinds == {kind for kind, _ in MUTATORS}
    assert refused_by_both > MUTATIONS // 2


def test_the_smallest_rule_breaking_modules_are_refused_by_naga_as_well(naga):
    from test_wgsl_validate import REFUSED

    assert [source for source, _, _ in REFUSED if naga(source)] == []


# Programs on both sides of the continuing-block and constant-index rules:
# accepted (True) or refused by the front end and naga alike.
AGREEMENT = [
    ("fn f() { loop { continuing { break; } } }", False),
    ("fn f() { loop { continuing { continue; } } }", False),
    ("fn f() { loop { continuing { return; } } }", False),
    ("fn f() -> i32 { loop { continuing { return 1; } } }", False),
    ("fn f(x: i32) { loop { continuing { break if x > 0; } } }", True),
    ("fn f(x: i32) { loop { continuing { if (x > 0) { break; } } } }", False),
    ("fn f(x: i32) { loop { continuing { { break; } } } }", False),
    ("fn f(x: i32) { loop { continuing { loop { break; } } } }", True),
    ("fn f(x: i32) { loop { continuing { loop { continue; } } } }", True),
    ("fn f(x: i32) { loop { continuing { for (var i = 0; i < 2; i++) { continue; } } } }", True),
    ("fn f(x: i32) { loop { continuing { while (x > 0) { break; } } } }", True),
    ("fn f(x: i32) { loop { continuing { switch (x) { default: { break; } } } } }", True),
    ("fn f(x: i32) { loop { continuing { switch (x) { default: { loop { continue; } } } } } }", True),
    ("fn f(x: i32) { loop { if (x > 1) { break; } continuing { switch (x) { case 1: { continue; } default: {} } } } }",
     False),
    ("fn f(x: i32) { loop { continuing { loop { if (x > 0) { return; } break; } } } }", False),
    ("fn f(x: i32) { var i = 0; loop { let j = i + 1; continuing { i = j; break if j > x; } } }", True),
    ("fn f(x: i32) -> i32 { loop { if (x > 0) { return 1; } continuing { break if x < 0; } } return 0; }", True),
    ("@fragment fn fs() -> @location(0) vec4<f32> { loop { continuing { discard; } } return vec4<f32>(); }", True),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[2 + 5]; }", False),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[2 + 2]; }", True),
    ("fn f() -> i32 { const i = 7; var arr: array<i32,5>; return arr[i]; }", False),
    ("const I = 7;\nfn f() -> i32 { var arr: array<i32,5>; return arr[I]; }", False),
    ("const I = 2;\nfn f() -> i32 { var arr: array<i32,5>; return arr[I * 3 - 1]; }", False),
    ("const I = 2;\nfn f() -> i32 { var arr: array<i32,5>; return arr[I * 2]; }", True),
    ("const I = 2;\nconst J = I + 3;\nfn f() -> i32 { var arr: array<i32,5>; return arr[J]; }", False),
    ("fn f() -> i32 { const i = 2; var arr: array<i32,5>; return arr[i + 5]; }", False),
    ("fn f() -> i32 { const i = 2; const j = i + 5; var arr: array<i32,5>; return arr[j]; }", False),
    ("fn f() -> i32 { let i = 2; var arr: array<i32,5>; return arr[i + 5]; }", True),
    ("fn f() -> i32 { let i = 2; var arr: array<i32,5>; return arr[-i]; }", True),
    ("fn f() -> i32 { let i = 2; let j = i + 5; var arr: array<i32,5>; return arr[j]; }", True),
    ("fn f() -> i32 { var a = 2; var arr: array<i32,5>; return arr[a + 5]; }", True),
    ("fn f(x: i32) -> i32 { var arr: array<i32,5>; return arr[x + 9]; }", True),
    ("override N = 1;\nfn f() -> i32 { var arr: array<i32,5>; return arr[N + 9]; }", True),
    ("fn f() -> f32 { let v = vec3<f32>(1.0); return v[1 + 2]; }", False),
    ("fn f() -> f32 { let m = mat2x2<f32>(); return m[1 + 1].x; }", False),
    ("fn f() -> f32 { var m: mat3x3<f32>; return m[0][1 + 2]; }", False),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[1 - 2]; }", False),
    ("fn f() -> i32 { var arr: array<array<i32,3>,5>; return arr[1][1 + 2]; }", False),
    ("fn f() -> i32 { var arr: array<array<i32,3>,5>; return arr[1 + 3][2]; }", True),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[5u - 1u]; }", True),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[0u - 1u]; }", False),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[10 / 2]; }", False),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[~0u]; }", False),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[-(-7)]; }", False),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[1 << 3]; }", False),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[i32(7.5)]; }", False),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[i32(4.5)]; }", True),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[i32(2.0 * 4.0)]; }", False),
    ("fn f() -> i32 { var arr: array<i32,5>; return arr[2147483647 + 1]; }", False),
    # Function consts of concrete type (i32, u32, vectors, matrices, arrays,
    # consts of consts) in index arithmetic, parts of constant composites,
    # built-ins and selects of constants; and the same computed from a
    # `let`, which is a run-time value.
    ("fn f() -> i32 { const i = 2i; var arr: array<i32,4>; return arr[i + 5]; }", False),
    ("fn f() -> i32 { const i = 2i; var arr: array<i32,4>; return arr[i + 1]; }", True),
    ("fn f() -> i32 { const i: i32 = 2; var arr: array<i32,4>; return arr[i + 5]; }", False),
    ("fn f() -> i32 { const i = 2u; var arr: array<i32,4>; return arr[i + 5]; }", False),
    ("fn f() -> i32 { const i = 2u; var arr: array<i32,4>; return arr[i + 1]; }", True),
    ("fn f() -> i32 { const i: u32 = 2; var arr: array<i32,4>; return arr[i * 3]; }", False),
    ("fn f() -> i32 { const i = 2i; var arr: array<i32,4>; return arr[-i]; }", False),
    ("fn f() -> i32 { const i = 2i; const j = i * 2i; var arr: array<i32,4>; return arr[j]; }", False),
    ("fn f() -> i32 { const i = 2i; const j = i * 2i; var arr: array<i32,4>; return arr[j - 1]; }", True),
    ("fn f() -> i32 { const i = 2i; const j = i * 2i; var arr: array<i32,4>; return arr[j + 0]; }", False),
    ("fn f() -> i32 { const i = 2i; let j = i; var arr: array<i32,4>; return arr[j + 5]; }", True),
    ("fn f() -> f32 { const i = 2i; let v = vec4<f32>(1.0); return v[i + 5]; }", False),
    ("fn f() -> f32 { const i = 2i; var v: vec4<f32>; return v[i + 2]; }", False),
    ("fn f() -> f32 { const i = 2i; var v: vec4<f32>; return v[i + 1]; }", True),
    ("fn f() -> f32 { const i = 2i; const v = vec4<f32>(1.0); return v[i + 2]; }", False),
    ("fn f() -> f32 { const i = 1u; let m = mat2x2<f32>(); return m[i + 1u].x; }", False),
    ("fn f() -> f32 { const i = 1u; var m: mat3x3<f32>; return m[0][i * 3u]; }", False),
    ("fn f() -> f32 { const i = 1u; var m: mat3x3<f32>; return m[i + 1u][i]; }", True),
    ("fn f() -> i32 { const v = vec2<i32>(1, 2); var arr: array<i32,4>; return arr[v.y + 5]; }", False),
    ("fn f() -> i32 { const v = vec2<i32>(1, 2); var arr: array<i32,4>; return arr[v.y + 1]; }", True),
    ("fn f() -> i32 { const v = vec2<i32>(1, 2); var arr: array<i32,4>; return arr[v[1] + 5]; }", False),
    ("fn f() -> i32 { const v = vec2<i32>(1, 7); var arr: array<i32,4>; return arr[v.y]; }", False),
    ("fn f() -> i32 { const v = vec4<i32>(vec2<i32>(1, 9), 3, 0); var arr: array<i32,4>; return arr[v.y]; }", False),
    ("fn f() -> i32 { const v = vec4<i32>(9); var arr: array<i32,4>; return arr[v.y]; }", False),
    ("fn f() -> i32 { const v = vec4<i32>(); var arr: array<i32,4>; return arr[v.y - 1]; }", False),
    ("fn f() -> i32 { const v = vec4<i32>(); var arr: array<i32,4>; return arr[v.y + 1]; }", True),
    ("fn f() -> i32 { let v = vec2<i32>(1, 7); var arr: array<i32,4>; return arr[v.y]; }", True),
    ("fn f() -> i32 { const m = mat2x2<f32>(1.0, 2.0, 3.0, 9.0); var arr: array<i32,4>; return arr[i32(m[1][1])]; }",
     False),
    ("fn f() -> i32 { const m = mat2x2<f32>(1.0, 2.0, 3.0, 2.0); var arr: array<i32,4>; "
     "return arr[i32(m[1][1]) + 1]; }",
     True),
    ("fn f() -> f32 { const m = mat2x2<f32>(vec2<f32>(1.0, 2.0), vec2<f32>(3.0, 9.0)); var arr: array<f32,4>; "
     "return arr[i32(m[1].y)]; }",
     False),
    ("fn f() -> i32 { const a = array<i32,2>(1, 7); var arr: array<i32,4>; return arr[a[1]]; }", False),
    ("fn f() -> i32 { const a = array<i32,2>(1, 2); var arr: array<i32,4>; return arr[a[1] + 5]; }", False),
    ("fn f() -> i32 { var arr: array<i32,4>; return arr[vec2<i32>(1, 2).y + 5]; }", False),
    ("fn f() -> i32 { const v = vec3<i32>(1, 7, 2); var arr: array<i32,4>; return arr[v.zy[0] + 2]; }", False),
    ("fn f() -> i32 { let v = vec3<i32>(1, 7, 2); var arr: array<i32,4>; return arr[v.zy[1]]; }", True),
    ("fn f() -> i32 { var arr: array<i32,4>; return arr[vec3<i32>(1, 7, 2).xz.y + 1]; }", True),
    ("struct S { a: i32, b: i32 }\nfn f() -> i32 { const s = S(1, 7); var arr: array<i32,4>; return arr[s.b]; }", False),
    ("fn f() -> i32 { const i = 2i; var arr: array<i32,4>; return arr[max(i, 7)]; }", False),
    ("fn f() -> i32 { const i = 2i; var arr: array<i32,4>; return arr[abs(i - 9)]; }", False),
    ("fn f() -> i32 { const i = 2i; var arr: array<i32,4>; return arr[(i + 3) % 4]; }", True),
    ("fn f() -> i32 { var arr: array<i32,4>; return arr[select(0, 2 + 5, true)]; }", False),
    ("fn f() -> i32 { var arr: array<i32,4>; return arr[select(0, 2 + 5, false)]; }", True),
    ("fn f(x: i32) -> i32 { var arr: array<i32,4>; return arr[select(x, 7, true)]; }", True),
    ("fn f() -> i32 { const i = 2i; var arr: array<i32,4>; return arr[i32(f32(i) * 4.0)]; }", False),
    ("fn f() -> i32 { let i = 2; var arr: array<i32,4>; return arr[i32(f32(i) * 4.0)]; }", True),
    ("fn f() -> i32 { let i = 2; var arr: array<i32,4>; return arr[u32(i) + 5u]; }", True),
    ("fn f() -> i32 { let i = 7.0; var arr: array<i32,4>; return arr[i32(i)]; }", True),
    ("fn f() -> i32 { let i = 2; var arr: array<i32,4>; return arr[abs(i) + 5]; }", True),
    ("fn f() -> i32 { let i = 2; var arr: array<i32,4>; return arr[max(i, 7)]; }", True),
    ("fn f() -> i32 { let c = true; var arr: array<i32,4>; return arr[select(0, 7, c)]; }", True),
    ("fn f() -> i32 { let i = 7; var arr: array<i32,4>; return arr[select(0, i, true)]; }", True),
    ("fn f() -> i32 { const i = 2i; const v = vec4<i32>(i); var arr: array<i32,4>; return arr[v.w + 1]; }", True),
    # Counts and attributes written as constant expressions keep their
    # operands' kinds.
    ("@compute @workgroup_size(1i + 1u) fn main() {}", False),
    ("@compute @workgroup_size(2147483647i + 2i) fn main() {}", False),
    ("const W: u32 = 4;\n@compute @workgroup_size(W * 2i) fn main() {}", False),
    ("const W: u32 = 4;\n@compute @workgroup_size(W * 2) fn main() {}", True),
    ("@fragment fn main() -> @location(1i + 1u) vec4f { return vec4f(); }", False),
    ("@fragment fn main() -> @location(2u - 1) vec4f { return vec4f(); }", True),
    ("alias T = array<f32, 1i + 1u>;\nfn f() -> f32 { var t: T; return t[0]; }", False),
    ("const C = (-9223372036854775807 - 1) % -1;\n@compute @workgroup_size(1) fn main() {}", False),
    ("const C = (-9223372036854775807 - 1) % 2;\n@compute @workgroup_size(1) fn main() {}", True),
    ("alias T = array<f32, (1 << 62) / 1000000000000000000>;\nfn f() -> f32 { var t: T; return t[0]; }", True),
    ("alias T = array<f32, 0x7FFFFFFFFFFFFFFF / 1000000000000000000>;\nfn f() -> f32 { var t: T; return t[0]; }",
     True),
]


@pytest.mark.parametrize("source, accepted", AGREEMENT)
def test_the_front_end_and_naga_agree_on_continuing_blocks_and_constant_indices(naga, source, accepted):
    assert (ours(source), naga(source)) == (accepted, accepted)


# A `let` is never a constant expression: an index that names one is a
# run-time index, whatever the initialiser. naga takes a `let` of a
# constant value for a constant there and refuses these; WGSL does not.
LET_INDICES = [
    "fn f() -> i32 { let i = 7; var arr: array<i32,5>; return arr[i]; }",
    "fn f() -> i32 { let i = 2 + 5; var arr: array<i32,5>; return arr[i]; }",
    "fn f() -> i32 { const i = 2i; let j = i + 5; var arr: array<i32,4>; return arr[j]; }",
]


@pytest.mark.parametrize("source", LET_INDICES)
def test_a_let_index_is_a_run_time_index_where_naga_takes_it_for_a_constant(naga, source):
    assert (ours(source), naga(source)) == (True, False)


RANDOM_INDEX_PROGRAMS = 400


def _random_index_program(rng):
    """A function of a few `const` and `let` scalars and vec2<i32>s that
    returns an array element at an index computed from them, literals and
    built-ins. A `let` whose value would be a constant's own expression (its
    name, a lane of it, a select choosing it) is given one more operation:
    naga takes that constant for a run-time value from then on, which WGSL
    does not."""
    decls, scalars, vectors, consts = [], [], [], set()

    def expr(depth, const_only):
        names = [n for n in scalars if not const_only or n in consts]
        lanes = [f"{v}.{rng.choice('xy')}" for v in vectors if not const_only or v in consts]
        if depth == 0 or rng.random() < 0.3:
            return rng.choice([str(rng.randint(0, 6))] + names + lanes)
        a, b = expr(depth - 1, const_only), expr(depth - 1, const_only)
        return rng.choice([f"({a} + {b})", f"({a} - {b})", f"({a} * {b})", f"-({a})", f"max({a}, {b})",
                           f"min({a}, {b})", f"abs({a})", f"i32(f32({a}) * 2.0)",
                           f"select({a}, {b}, {rng.choice(['true', 'false'])})"])

    for k in range(rng.randint(1, 4)):
        kind = rng.choice(["const", "let"])
        if rng.random() < 0.25:
            name = f"v{k}"
            value = f"vec2<i32>({expr(1, kind == 'const')}, {expr(1, kind == 'const')})"
            vectors.append(name)
        else:
            name = f"s{k}"
            value = expr(2, kind == "const")
            if kind == "let" and (value in consts or re.fullmatch(r"v\d\.[xy]", value) or value.startswith("select(")):
                value = f"({value} + 1)"
            if value.isdigit():
                value += rng.choice(["", "i"])
            scalars.append(name)
        decls.append(f"{kind} {name} = {value};")
        if kind == "const":
            consts.add(name)
    return f"fn f() -> i32 {{ {' '.join(decls)} var arr: array<i32,4>; return arr[{expr(3, False)}]; }}"


def _indexes_a_let(program):
    index = re.search(r"return arr\[(\w+)\]; }$", program)
    return bool(index) and f"let {index.group(1)} = " in program


def test_random_index_programs_are_accepted_or_refused_by_both(naga):
    rng = random.Random(20261231)
    programs = [_random_index_program(rng) for _ in range(RANDOM_INDEX_PROGRAMS)]
    verdicts = [(ours(p), naga(p)) for p in programs]
    # The one departure allowed is naga's: an index naming a `let` of a
    # constant value, which naga refuses as a constant out of bounds. naga
    # must then take the same program indexed by 0, so that the index is
    # all it refuses.
    def naga_refuses_only_the_index(p):
        return _indexes_a_let(p) and naga(re.sub(r"return arr\[\w+\]; }$", "return arr[0]; }", p))

    assert [p for p, (a, b) in zip(programs, verdicts) if a != b and not (a and naga_refuses_only_the_index(p))] == []
    # Both sides of the rule are drawn.
    assert 0.2 < sum(a for a, _ in verdicts) / len(verdicts) < 0.9
