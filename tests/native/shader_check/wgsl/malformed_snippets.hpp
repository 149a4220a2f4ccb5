// Malformed WGSL modules: each is a complete module but for one syntax
// fault, so that both the front end and the device's own compiler must
// refuse it (their messages differ and are not compared).
#pragma once

#include <array>
#include <string_view>

namespace qv::shader_check::wgsl::testing {

inline constexpr std::array<std::string_view, 60> kMalformedSnippets{
    "fn f() { let x = 1 }",
    "fn f() { let = 1; }",
    "fn f( {}",
    "}",
    "fn f() {",
    "const a = 1; const b = 2; const c = 3; const x = a < b < c;",
    "const x = 0x;",
    "const x = 1e;",
    "const x = 012;",
    "const x = 1.0.0;",
    "const x = 0x1p;",
    "struct S {}",
    "struct S { a: f32 b: f32 }",
    "var<private> x: f32 = ;",
    "fn f() { if true { } else }",
    "fn f() { switch 1 { case: {} } }",
    "fn f() { var x = 0; loop { continuing { break if true; x = 1; } } }",
    "fn f() { for (var i = 0; i < 4) {} }",
    "fn f() { while {} }",
    "fn f() -> i32 { return 1 2; }",
    "fn f() -> { }",
    "fn f() { var x = (1 + ; }",
    "fn f() { let x = f32(; }",
    "fn f() { let x = vec3<f32>(1.0; }",
    "const x = array<f32, 4(1, 2, 3, 4);",
    "fn f() { 1 + 2; }",
    "fn f() { var x = 1; x + 1 = 2; }",
    "fn f() { var x = 1; x +== 2; }",
    "@ fn f() {}",
    "fn f() { let x = 1 <> 2; }",
    "fn f() { let __x = 1; }",
    "fn f() { let self = 1; }",
    "fn f() { let x = $; }",
    "const x = 1; enable f16;",
    "fn f() { _ 1; }",
    "fn f() { loop { break if true; } }",
    "fn f() { let x = 1; } }",
    "alias = f32;",
    "alias A f32;",
    "fn f() { let x: = 1; }",
    "fn f() { var a = vec2f(); let x = a.; }",
    "fn f() { var a = array<i32, 2>(); let x = a[; }",
    "fn f() { var a = array<i32, 2>(); let x = a[1; }",
    "fn f(a: f32,, b: f32) {}",
    "fn f() { switch 1 { default {} case 1 } }",
    "fn f() { loop { } continuing {} }",
    "fn f() { if true {} else if {} }",
    "fn f() { let x = -; }",
    "fn f() { let x = 1 +; }",
    "fn f() { var<function x: f32; }",
    "struct S { a: f32, }\nvar<private> s: S = S(1.0,;",
    "fn f() { let x = bitcast<u32>1.0; }",
    "fn f() { for (;;;) {} }",
    "@fragment fn f() { discard }",
    "fn f() { let x = 1 2; }",
    "fn f() { var x: array<f32, 2; }",
    "fn f() { return; ) }",
    "const x = 1.5e+;",
    "fn f() { let x = (1, 2); }",
    "fn f() -> f32 { return 1.0 }",
};

// What WGSL refuses but the device's compiler lets pass: operator mixtures
// without parentheses, and a block comment left open at the end of the text.
// The front end follows WGSL.
inline constexpr std::array<std::string_view, 6> kRefusedByWgslAlone{
    "const a = 1; const b = 2; const c = 3; const x = a & b | c;",
    "const x = true && false || true;",
    "const x = 1 << 2 + 3;",
    "const x = 1 + 2 << 3;",
    "const x = 1 & 2 + 3;",
    "const x = 1;\n/* unterminated /* nested */",
};

}  // namespace qv::shader_check::wgsl::testing
