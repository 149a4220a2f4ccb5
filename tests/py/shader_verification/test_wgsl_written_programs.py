"""The WGSL front end on WGSL as people write it: names resolved by the
whole identifier (a user function named like the start of a built-in is a
user function, a local value hides a built-in), the forms of the language
that are valid (f16 with its directive, zero-value constructors, inferred
vector constructors, alias constructors, constant expressions in counts and
attributes, abstract numbers in built-ins, a `let` index read at run time),
and the rules a small edit breaks, each refused at its place with its
reason. A corpus made here from templates, valid programs and their
rule-breaking neighbours, is checked both ways against naga; where naga
departs from WGSL the departure is listed."""

import itertools

import pytest

import _quarvex as q

wgpu = pytest.importorskip("wgpu")

from naga_validator import naga_acceptor  # noqa: E402


def ours(source):
    return q._wgsl_validate_for_test(source)


@pytest.fixture(scope="module")
def naga():
    return naga_acceptor(("shader-f16", "dual-source-blending"))


WG = "@compute @workgroup_size(1) fn main() {}\n"

ACCEPTED = [
    "fn atomicFoo() -> i32 { return 1; }\nfn f() -> i32 { return atomicFoo(); }",
    "fn textureGather_x() -> f32 { return 1.0; }\nfn f() -> f32 { return textureGather_x(); }",
    "fn abs(x: f32) -> f32 { return x; }\nfn f() -> f32 { return abs(-2.0); }",
    "enable f16;\nfn f() -> f16 { let x: f16 = 2.5; return x; }",
    "fn f16(x: f32) -> f32 { return x; }\nfn f() -> f32 { return f16(2.0); }",
    "enable f16;\nfn f(a: f32) -> f16 { return f16(a) + 1.0h; }",
    "fn f() -> bool { return bool(); }",
    "fn f() -> f32 { return f32() + 1.0; }",
    "fn f() -> i32 { return i32(); }",
    "fn f() -> vec4<f32> { return vec4<f32>(); }",
    "fn f() -> vec4<f32> { return vec4(1.0, 2.0, 3.0, 4.0); }",
    "fn f() -> vec4<f32> { return vec4(); }",
    "fn f() -> f32 { let v: vec3<f32> = vec3(); return v.x; }",
    "fn f(v: vec3<f32>) -> vec4<f32> { return vec4(v, 1.0); }",
    "alias Arr = array<i32, 2>;\nfn f() -> i32 { let a = Arr(1, 2); return a[1]; }",
    "alias V = vec3<f32>;\nfn f() -> V { return V(1.0, 2.0, 3.0); }",
    "const N = 2;\nfn f() -> i32 { var a: array<i32, N * 2>; return a[3]; }",
    "var<workgroup> w: atomic<u32>;\n@compute @workgroup_size(1) fn main() { let v = workgroupUniformLoad(&w); }",
    "fn f() -> f32 { return atan2(1, 1); }",
    "const S = 1 << 3;\nfn f() -> i32 { return S; }",
    "const W = 4u;\n@compute @workgroup_size(W * 2u) fn main() {}",
    "const C = 1;\n@fragment fn fs() -> @location(C) vec4<f32> { return vec4<f32>(); }",
    "fn f() -> i32 { let a = 7; var arr: array<i32, 4>; return arr[a]; }",
]


@pytest.mark.parametrize("source", ACCEPTED)
def test_valid_programs_are_accepted(source):
    result = ours(source)
    assert result["ok"] is True, result.get("error")


# (source, place, reason) for one broken rule each.
REFUSED = [
    ("enable bogus_extension;\nfn f() {}", "1:8:", "unknown extension bogus_extension"),
    ("fn f() -> f32 { let h: f16 = 1.0h; return 1.0; }", "1:24:", "f16 needs the directive enable f16;"),
    ("fn f() { abs(1.0); }", "1:10:", "the value of abs(...) must be used"),
    ("var<workgroup> w: u32;\n@compute @workgroup_size(1) fn main() { workgroupUniformLoad(&w); }", "2:41:",
     "the value of workgroupUniformLoad(...) must be used"),
    ("fn f() -> vec2<f32> { let v = vec4<f32>(); return v.xg; }", "1:51:", "the swizzle xg mixes xyzw and rgba letters"),
    ("struct S { a: i32, a: f32 }\nfn f() {}", "1:20:", "the structure S has two members named a"),
    (WG + "fn f() { main(); }", "2:10:", "the entry point main cannot be called"),
    ("fn f(@group(0) @binding(0) x: i32) {}", "1:6:", "@group belongs on a resource variable, not on x"),
    ("@group(0) @binding(0) const C = 1;\nfn f() {}", "1:1:", "@group belongs on a resource variable, not on C"),
    ("@binding(0) override O = 1;\nfn f() {}", "1:1:", "@binding belongs on a resource variable, not on O"),
    ("@group(0) @binding(0) var<storage> b: bool;\nfn f() {}", "1:1:",
     "the buffer b holds a bool, which has no memory layout a host shares"),
    ("fn f() -> i32 { return 1 << 32u; }", "1:24:", "shift by 32 is not below the bit width of i32"),
    ("const x = 0xffffffffu << 1u;\nfn f() {}", "1:11:", "the constant expression overflows u32"),
    ("@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, read>;\n"
     "@compute @workgroup_size(1) fn main() { textureStore(t, vec2<i32>(0), vec4<f32>()); }", "2:41:",
     "textureStore needs a storage texture it may write"),
    ("var<private> t: texture_2d<f32>;\nfn f() {}", "1:1:", "the variable t of texture_2d<f32> takes no address space"),
    ("@group(0) @binding(0) var s: sampler;\nfn f() { var c = s; }", "2:10:", "a function's var cannot hold sampler"),
    ("@fragment fn fs(@location(0) @interpolate(perspective) i: i32) -> @location(0) vec4<f32> "
     "{ return vec4<f32>(); }", "1:17:", "@interpolate(perspective) on i32: integers take @interpolate(flat)"),
    ("@fragment fn fs() -> @location(0) vec4<f32> { workgroupBarrier(); return vec4<f32>(); }", "1:47:",
     "barriers are only allowed in compute code, not in the fragment entry point fs"),
    ("fn f() -> f32 { let abs = 1.0; return abs(2.0); }", "1:39:", "abs is a value, not a function"),
]


@pytest.mark.parametrize("source, place, reason", REFUSED)
def test_rule_breaking_programs_are_refused_at_their_place(source, place, reason):
    result = ours(source)
    assert result["ok"] is False
    assert result["error"].startswith(place + " " + reason), result["error"]


# ---- The corpus: families of valid programs from templates, each next to
# neighbours that break one rule.

SCALARS = ["f32", "i32", "u32"]
VALUES = {"f32": "1.5", "i32": "-3", "u32": "7u"}


def _families():
    """(family, source, valid by WGSL) triples."""
    out = []
    # Names: user functions named like the start of built-ins, a built-in
    # shadowed at module scope, and values called.
    for stem in ["atomic", "texture", "textureSample", "textureGather", "pack", "unpack", "workgroup", "subgroup",
                 "dpdx", "quad", "storageBarrier", "vec", "mat"]:
        for suffix in ["Foo", "_x", "2"]:
            name = stem + suffix
            for t in SCALARS:
                out.append(("prefix name", f"fn {name}() -> {t} {{ return {VALUES[t]}; }}\n"
                                           f"fn f() -> {t} {{ return {name}(); }}", True))
    for builtin, t, arg in [("abs", "f32", "2.0"), ("max", "i32", "1"), ("length", "f32", "3.0")]:
        out.append(("value called", f"fn f() -> {t} {{ let {builtin} = {arg}; return {builtin}({arg}); }}", False))
        out.append(("value called", f"fn f() -> {t} {{ let {builtin}_v = {arg}; return {builtin}_v; }}", True))
    # Zero-value and inferred constructors.
    for t in SCALARS + ["bool"]:
        out.append(("zero value", f"fn f() -> {t} {{ return {t}(); }}", True))
        out.append(("zero value", f"fn f() -> {t} {{ return {t}({VALUES.get(t, 'true')}, {VALUES.get(t, 'true')}); }}",
                    False))
    for n, t in itertools.product([2, 3, 4], SCALARS):
        out.append(("zero value", f"fn f() -> vec{n}<{t}> {{ return vec{n}<{t}>(); }}", True))
        parts = ", ".join([VALUES[t]] * n)
        out.append(("inferred vector", f"fn f() -> vec{n}<{t}> {{ return vec{n}({parts}); }}", True))
        out.append(("inferred vector", f"fn f() -> vec{n}<{t}> {{ return vec{n}({parts}, {VALUES[t]}); }}", False))
    # Aliases as constructors.
    for n, t in itertools.product([1, 2, 3], SCALARS):
        elements = ", ".join([VALUES[t]] * n)
        out.append(("alias constructor", f"alias A = array<{t}, {n}>;\nfn f() -> {t} {{ let a = A({elements}); "
                                         f"return a[0]; }}", True))
        out.append(("alias constructor", f"alias A = array<{t}, {n}>;\nfn f() -> {t} {{ let a = A({elements}, "
                                         f"{VALUES[t]}); return a[0]; }}", False))
    # Constant expressions as counts and attributes.
    for n, op in itertools.product([1, 2, 3], ["*", "+", "<<"]):
        out.append(("count expression", f"const N = {n};\nfn f() -> i32 {{ var a: array<i32, N {op} 2>; "
                                        f"return a[0]; }}", True))
        out.append(("count expression", f"const N = {n};\nfn f() -> i32 {{ var a: array<i32, N - {n}>; "
                                        f"return a[0]; }}", False))
        out.append(("attribute expression", f"const W = {n}u;\n@compute @workgroup_size(W {op} 2u) fn main() {{}}",
                    True))
        out.append(("attribute expression", f"const C = {n};\n@fragment fn fs() -> @location(C {op} 1) vec4<f32> "
                                             f"{{ return vec4<f32>(); }}", True))
    # Abstract numbers in built-ins and shifts.
    for fn, args in [("atan2", "1, 1"), ("max", "1, 2.5"), ("min", "2, 3"), ("pow", "2, 3"), ("clamp", "5, 0, 1")]:
        out.append(("abstract built-in", f"fn f() -> f32 {{ return {fn}({args}); }}", True))
        out.append(("abstract built-in", f"fn f() -> f32 {{ let x = {fn}({args}); return x; }}",
                    fn not in ("min", "clamp")))
    for a, b in [(1, 3), (3, 10), (1, 31)]:
        out.append(("shift", f"const S = {a} << {b};\nfn f() -> i32 {{ return S; }}", a << b < 2 ** 31))
        out.append(("shift", f"fn f() -> u32 {{ return {a}u << {b}u; }}", True))
    out.append(("shift", "fn f() -> i32 { return 1 << 32u; }", False))
    out.append(("shift", "fn f() -> u32 { return 0xffffffffu << 1u; }", False))
    out.append(("shift", "fn f() -> u32 { return 0x7fffffffu << 1u; }", True))
    out.append(("shift", "fn f() -> u32 { return 0xffffffffu >> 1u; }", True))
    # f16 with and without its directive.
    for form in ["let x: f16 = 2.5;", "let x = 2.5h;", "let x = f16(1.0);", "let x = vec2<f16>(1.0h);",
                 "let x = vec3h();"]:
        out.append(("f16", f"enable f16;\nfn f() {{ {form} }}", True))
        out.append(("f16", f"fn f() {{ {form} }}", False))
    # Directives.
    for extension in ["f16", "dual_source_blending"]:
        out.append(("enable", f"enable {extension};\nfn f() {{}}", True))
    for extension in ["bogus_extension", "f32", "f64"]:
        out.append(("enable", f"enable {extension};\nfn f() {{}}", False))
    # Must-use built-ins as statements, and what may stand alone.
    for call in ["abs(1.0);", "max(1, 2);", "vec2<f32>(1.0);", "select(1, 2, true);", "f32(1);"]:
        out.append(("must use", f"fn f() {{ {call} }}", False))
        out.append(("must use", f"fn f() {{ _ = {call} }}", True))
    out.append(("must use", "fn g() -> i32 { return 1; }\nfn f() { g(); }", True))
    out.append(("must use", "var<workgroup> a: atomic<i32>;\n@compute @workgroup_size(1) fn main() "
                            "{ atomicAdd(&a, 1); }", True))
    # Swizzles.
    for sw in ["xy", "rg", "xyzw", "rgba", "zyx", "bgr", "x", "a"]:
        out.append(("swizzle", f"fn f(v: vec4<f32>) -> f32 {{ let s = v.{sw}; return v.x; }}", True))
    for sw in ["xg", "ry", "xyzb", "rgbw"]:
        out.append(("swizzle", f"fn f(v: vec4<f32>) -> f32 {{ let s = v.{sw}; return v.x; }}", False))
    # Struct members, entry points, binding attributes.
    for members, valid in [("a: i32, b: f32", True), ("a: i32, a: f32", False), ("a: i32, b: f32, a: u32", False),
                           ("x: vec2<f32>, y: vec2<f32>", True)]:
        out.append(("members", f"struct S {{ {members} }}\nfn f() {{ var s: S; }}", valid))
    out.append(("entry call", WG + "fn f() { main(); }", False))
    out.append(("entry call", "fn main2() {}\n" + WG + "fn f() { main2(); }", True))
    for decl in ["const C = 1;", "override O = 1;", "override O: i32;"]:
        out.append(("binding attributes", f"@group(0) @binding(0) {decl}\nfn f() {{}}", False))
        out.append(("binding attributes", f"{decl}\nfn f() {{}}", True))
    out.append(("binding attributes", "fn f(@group(0) @binding(0) x: i32) {}", False))
    out.append(("binding attributes", "fn f(x: i32) {}", True))
    # Host-shareable buffers.
    for t, valid in [("bool", False), ("vec2<bool>", False), ("array<bool, 2>", False), ("i32", True),
                     ("vec2<u32>", True), ("array<f32, 2>", True)]:
        out.append(("shareable", f"@group(0) @binding(0) var<storage> b: {t};\nfn f() {{ _ = b; }}", valid))
        out.append(("private", f"var<private> b: {t};\nfn f() {{ _ = b; }}", True))
    # Handles: address spaces, function variables, storage texture access.
    for t in ["texture_2d<f32>", "sampler", "texture_depth_2d"]:
        out.append(("handles", f"var<private> t: {t};\nfn f() {{}}", False))
        out.append(("handles", f"@group(0) @binding(0) var t: {t};\nfn f() {{ let c = t; }}", True))
        out.append(("handles", f"@group(0) @binding(0) var t: {t};\nfn f() {{ var c = t; }}", False))
    for access, valid in [("read", False), ("write", True), ("read_write", True)]:
        out.append(("storage texture", f"@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, {access}>;\n"
                                       "@compute @workgroup_size(1) fn main() { textureStore(t, vec2<i32>(0), "
                                       "vec4<f32>()); }", valid))
    # Interpolation of integer inputs.
    for t, mode, valid in [("i32", "perspective", False), ("u32", "linear", False), ("vec2<i32>", "perspective", False),
                           ("i32", "flat", True), ("f32", "perspective", True), ("f32", "linear", True),
                           ("vec2<u32>", "flat", True)]:
        out.append(("interpolation", f"@fragment fn fs(@location(0) @interpolate({mode}) v: {t}) -> @location(0) "
                                     "vec4<f32> { return vec4<f32>(); }", valid))
    # Barriers by stage.
    for barrier in ["workgroupBarrier", "storageBarrier"]:
        out.append(("barriers", f"@fragment fn fs() -> @location(0) vec4<f32> {{ {barrier}(); "
                                "return vec4<f32>(); }", False))
        out.append(("barriers", f"@compute @workgroup_size(1) fn main() {{ {barrier}(); }}", True))
        out.append(("barriers", f"fn helper() {{ {barrier}(); }}\n@vertex fn vs() -> @builtin(position) vec4<f32> "
                                "{ helper(); return vec4<f32>(); }", False))
    # A let index is read at run time; a const index is checked.
    for value, size in itertools.product([0, 3, 7], [4, 8]):
        out.append(("let index", f"fn f() -> i32 {{ let a = {value}; var arr: array<i32, {size}>; return arr[a]; }}",
                    True))
        out.append(("const index", f"fn f() -> i32 {{ const a = {value}; var arr: array<i32, {size}>; "
                                   f"return arr[a]; }}", value < size))
    return out


FAMILIES = _families()

# Where naga departs from WGSL on this corpus, as (family, source): naga
# takes a `let` of a constant value for a constant when it is an index,
# which WGSL reads at run time. The front end follows WGSL.
NAGA_GAPS = {
    ("let index", "fn f() -> i32 { let a = 7; var arr: array<i32, 4>; return arr[a]; }"),
}


def test_the_corpus_covers_each_family_on_both_sides():
    assert len(FAMILIES) > 250
    families = {f for f, _, _ in FAMILIES}
    both = {f for f in families if {v for g, _, v in FAMILIES if g == f} == {True, False}}
    assert len(both) >= 18, sorted(families - both)


def test_the_front_end_follows_wgsl_on_the_corpus():
    wrong = [(f, s, ours(s).get("error")) for f, s, valid in FAMILIES if ours(s)["ok"] != valid]
    assert wrong == []


def test_naga_agrees_on_the_corpus_except_its_listed_gaps(naga):
    differ = {(f, s) for f, s, valid in FAMILIES if naga(s) != valid}
    assert differ == NAGA_GAPS


def test_a_count_of_constants_doubling_each_other_is_read_within_a_budget():
    # Each constant names the one before twice: read naively, the count
    # costs 2^60 reads.
    chain = "const A0 = 1;\n" + "".join(f"const A{k} = A{k - 1} + A{k - 1};\n" for k in range(1, 61))
    result = ours(chain + "fn f() -> i32 { var a: array<i32, A60 - A60 + 1>; return a[0]; }")
    assert result["ok"] is False
    assert "array count must be a constant integer" in result["error"]
    assert ours(chain.split("const A3")[0] + "fn f() -> i32 { var a: array<i32, A2 * 2>; return a[7]; }")["ok"]
