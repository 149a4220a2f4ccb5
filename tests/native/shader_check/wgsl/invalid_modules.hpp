// Modules that are whole but for one rule of validity, each with the
// front end's refusal "L:C: message"; the device's own compiler must refuse
// every one of them too unless marked (its messages differ and are not
// compared).
#pragma once

namespace qv::wgsl::testing {

// One row of the table below, an aggregate filled by position: name, source, message, then the
// flag where a row needs it. The flag's default is what lets a row stop after the message; just
// two rows write a fourth value, ComputeEntryWithALocationInput and ComputeEntryReturningAValue,
// both about @location on a compute entry. The pointers refer to string literals, which live as
// long as the program, so a row owns no text and can be constexpr. Put a new field after the flag
// and give it a default, otherwise the existing rows fill the wrong member or need editing.
struct Refusal {
    // Labels the row for a reader of a failure and states the broken rule, not the message. The
    // names are distinct and use letters and digits alone, as in ConstantOutOfRangeForU32, a form
    // GoogleTest also accepts as the name of a parameterized test. Keep both properties when
    // adding a row: with two equal names, a failure would no longer point at one module.
    const char* name;
    const char* source;
    // Line and column both count from 1. A fault of a whole statement is placed at its first
    // token: `fn f() -> f32 { return 1u; }` gives 1:17, the start of return, not of the literal. A
    // fault inside an expression is placed where that expression begins, so `  return a + b;`
    // gives column 10, the a and not the operator. Faults of an entry point's outputs sit at the
    // function's first attribute, hence 2:1 in TwoOutputsAtOneLocation, while a bad argument is
    // reported at that argument, hence 2:28 for the second input in TwoInputsAtOneLocation.
    const char* message;  // "L:C: message" exactly
    // The device's shader-module creation lets a few interface faults of
    // compute entries through; the front end refuses them still.
    bool device_refuses = true;
};

// Each module should break one rule, since a row has room for one message. Some rows need the call
// graph: DiscardInAHelperOfAVertexEntry is placed at the discard in helper but names vs, the entry
// that reaches it, and RecursionThroughThree is placed at the call in c that closes the cycle.
// Range rows sit just past a limit: 4294967296 is one above the largest u32, 2147483648 one above
// the largest i32, and a shift by 32 is the first one too wide for u32. The array's length follows
// from its rows, and inline makes it one object for all including files.
inline constexpr Refusal kInvalidModules[] = {
    Refusal{"MutualRecursion", "fn a() { b(); }\nfn b() { a(); }", "2:10: recursion: a -> b -> a"},
    Refusal{"SelfRecursion", "fn f(x: i32) -> i32 {\n  return f(x);\n}", "2:3: recursion: f -> f"},
    Refusal{"StoreIntoUniformMember",
            "struct U { v: f32 }\n@group(0) @binding(0) var<uniform> u: U;\n@compute @workgroup_size(1)\n"
            "fn main() {\n  u.v = 1.0;\n}",
            "5:3: cannot store into the uniform address space"},
    Refusal{"StoreIntoReadOnlyStorage",
            "@group(0) @binding(0) var<storage, read> s: array<u32>;\n@compute @workgroup_size(1)\n"
            "fn main() {\n  s[0] = 1u;\n}",
            "4:3: cannot store through the read-only ptr<storage, u32, read>"},
    Refusal{"DiscardInCompute", "@compute @workgroup_size(1)\nfn main() {\n  discard;\n}",
            "3:3: discard is only allowed in fragment code, not in the compute entry point main"},
    Refusal{"DiscardInAHelperOfAVertexEntry",
            "fn helper() { discard; }\n@vertex fn vs() -> @builtin(position) vec4<f32> {\n  helper();\n"
            "  return vec4<f32>();\n}",
            "1:15: discard is only allowed in fragment code, not in the vertex entry point vs"},
    Refusal{"DerivativeInCompute",
            "var<private> v: f32;\n@compute @workgroup_size(1)\nfn main() {\n  let d = dpdx(v);\n}",
            "4:11: derivatives are only allowed in fragment code, not in the compute entry point main"},
    Refusal{"TextureSampleInCompute",
            "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
            "@compute @workgroup_size(1)\nfn main() {\n  let c = textureSample(t, s, vec2<f32>(0.5));\n}",
            "5:11: sampling with implicit derivatives is only allowed in fragment code, not in the compute "
            "entry point main"},
    Refusal{"TwoOutputsAtOneLocation",
            "struct Out { @location(0) a: vec4<f32>, @location(0) b: vec4<f32> }\n"
            "@fragment\nfn fs() -> Out {\n  return Out();\n}",
            "2:1: @location(0) is used twice as an output"},
    Refusal{"TwoInputsAtOneLocation",
            "@fragment\nfn fs(@location(1) a: f32, @location(1) b: f32) -> @location(0) vec4<f32> {\n"
            "  return vec4<f32>(a + b);\n}",
            "2:28: @location(1) is used twice as an input"},
    Refusal{"FragDepthFromAVertexEntry",
            "@vertex\nfn vs() -> @builtin(frag_depth) f32 {\n  return 0.0;\n}",
            "1:1: built-in FragDepth is no vertex output"},
    Refusal{"VertexIndexInAFragmentEntry",
            "@fragment\nfn fs(@builtin(vertex_index) i: u32) -> @location(0) vec4<f32> {\n"
            "  return vec4<f32>();\n}",
            "2:7: built-in VertexIndex is no fragment input"},
    Refusal{"VertexEntryWithoutPosition",
            "@vertex\nfn vs() -> @location(0) vec4<f32> {\n  return vec4<f32>();\n}",
            "1:1: a vertex entry point must output @builtin(position)"},
    Refusal{"ComputeEntryWithALocationInput",
            "@compute @workgroup_size(1)\nfn main(@location(0) x: f32) {\n}",
            "2:9: a compute entry point has no @location input", false},
    Refusal{"UnboundEntryArgument",
            "@fragment\nfn fs(x: f32) -> @location(0) vec4<f32> {\n  return vec4<f32>(x);\n}",
            "2:7: an entry point's argument needs @location or @builtin"},
    Refusal{"WorkgroupSizeOnAFragmentEntry",
            "@fragment @workgroup_size(1)\nfn fs() -> @location(0) vec4<f32> {\n  return vec4<f32>();\n}",
            "1:1: @workgroup_size is only for compute entry points"},
    Refusal{"ReturnTypeMismatch", "fn f() -> f32 { return 1u; }", "1:17: the returned value is f32, not u32"},
    Refusal{"UndeclaredName", "fn f() -> f32 {\n  return y;\n}", "2:10: unknown name y"},
    Refusal{"TooFewArguments", "fn g(a: i32, b: i32) {}\nfn f() { g(1); }", "2:10: g takes 2 arguments"},
    Refusal{"TooManyArguments", "fn g(a: i32) {}\nfn f() { g(1, 2); }", "2:10: g takes 1 arguments"},
    Refusal{"ArgumentTypeMismatch", "fn g(a: i32) {}\nfn f() { g(1u); }", "2:10: argument 1 of g is i32, not u32"},
    Refusal{"FloatIntoAnI32Let", "fn f() { let x: i32 = 1.5; }", "1:10: a float literal cannot become an integer"},
    Refusal{"UnknownFunction", "fn f() { h(); }", "1:10: unknown function h"},
    Refusal{"ConstantOutOfRangeForU32", "const m: u32 = 4294967296;", "1:1: the value does not fit u32"},
    Refusal{"FailedConstAssert", "const_assert 1 < 2;\nconst_assert 2 < 1;", "2:1: const_assert failed"},
    Refusal{"ConstAssertOfANumber", "const_assert 1;", "1:1: const_assert needs a constant bool expression"},
    Refusal{"OverrideInAConstExpression", "override O: f32 = 1.0;\nconst C = O * 2.0;", "2:11: a constant expression cannot read override O"},
    Refusal{"OverrideInAConstAssert", "override O = true;\nconst_assert O;", "2:14: a constant expression cannot read override O"},
    Refusal{"LetSizedArray", "fn f() {\n  let n = 4;\n  var a: array<f32, n>;\n}", "3:21: array count must be a constant integer"},
    Refusal{"ZeroArrayCount", "var<private> a: array<f32, 0>;", "1:17: array count must be greater than 0"},
    Refusal{"BuiltinArgumentType", "fn f() -> f32 {\n  return sqrt(1u);\n}", "2:10: sqrt takes float scalars or vectors, not u32"},
    Refusal{"BuiltinArgumentCount", "fn f() -> f32 {\n  return clamp(1.0, 2.0);\n}", "2:10: clamp takes 3 arguments"},
    Refusal{"StoreIntoALet", "fn f() {\n  let x = 1;\n  x = 2;\n}", "3:3: cannot assign to a value"},
    Refusal{"IfConditionNotBool", "fn f(x: f32) {\n  if x { }\n}", "2:3: the condition is bool, not f32"},
    Refusal{"MixedOperandTypes", "fn f(a: f32, b: u32) -> f32 {\n  return a + b;\n}", "2:10: cannot apply + to f32 and u32"},
    Refusal{"SelectOfTwoTypes", "fn f() -> f32 {\n  return select(1.0, 2u, true);\n}", "2:10: a float literal cannot become an integer"},
    Refusal{"Redeclaration", "const A = 1;\nconst A = 2;", "2:1: redeclaration of A"},
    Refusal{"ValueFromAVoidFunction", "fn f() {\n  return 1;\n}", "2:3: f returns no value"},
    Refusal{"DuplicateCaseValue", "fn f(k: i32) {\n  switch k { case 1, 1: {} default: {} }\n}", "2:22: case value 1 appears twice"},
    Refusal{"TwoBuiltinsOfOneKind", "@fragment\nfn fs(@builtin(position) a: vec4<f32>, @builtin(position) b: vec4<f32>) -> @location(0) vec4<f32> {\n  return a;\n}", "2:40: built-in Position is bound twice"},
    Refusal{"ComputeEntryReturningAValue", "@compute @workgroup_size(1)\nfn main() -> @location(0) f32 {\n  return 1.0;\n}", "1:1: a compute entry point has no @location output", false},
    Refusal{"ComputeEntryWithoutWorkgroupSize", "@compute\nfn main() {\n}", "1:1: a compute entry point needs @workgroup_size"},
    Refusal{"StoreIntoAConstant", "const C = 1;\nfn f() {\n  C = 2;\n}", "3:3: cannot assign to a value"},
    Refusal{"UnknownType", "var<private> v: float3;", "1:17: unknown type float3"},
    Refusal{"AssignedValueOfAnotherType", "fn f() {\n  var a = 1.0;\n  a = 1u;\n}", "3:3: the stored value is f32, not u32"},
    Refusal{"WhileConditionNotBool", "fn f(x: i32) {\n  while x { }\n}", "2:9: the loop condition is bool, not i32"},
    Refusal{"SwitchOnAFloat", "fn f(x: f32) {\n  switch x { default: {} }\n}", "2:3: a switch selector is i32 or u32, not f32"},
    Refusal{"CaseOfAnotherType", "fn f(k: i32) {\n  switch k { case 1u: {} default: {} }\n}", "2:19: a case value is i32, not u32"},
    Refusal{"ReturnWithoutItsValue", "fn f() -> f32 {\n  return;\n}", "2:3: f must return f32"},
    Refusal{"UnknownStructMember", "struct S { a: f32 }\nfn f(s: S) -> f32 {\n  return s.b;\n}", "3:10: no member b in S"},
    Refusal{"SwizzlePastTheVector", "fn f(v: vec2<f32>) -> f32 {\n  return v.z;\n}", "2:10: invalid swizzle z"},
    Refusal{"IndexOfAScalar", "fn f(x: f32) -> f32 {\n  return x[0];\n}", "2:10: cannot index f32"},
    Refusal{"LogicalNotOfANumber", "fn f(x: f32) -> bool {\n  return !x;\n}", "2:10: cannot apply ! to f32"},
    Refusal{"NegatedU32", "fn f(x: u32) -> u32 {\n  return -x;\n}", "2:10: cannot apply - to u32"},
    Refusal{"BitwiseNotOfAFloat", "fn f(x: vec2<f32>) -> vec2<f32> {\n  return ~x;\n}", "2:10: cannot apply ~ to vec2<f32>"},
    Refusal{"VectorOfTooFewComponents", "fn f() -> vec3<f32> {\n  return vec3<f32>(1.0, 2.0);\n}", "2:10: vec3<f32> needs 3 components"},
    Refusal{"DotOfScalars", "fn f() -> f32 {\n  return dot(1.0, 2.0);\n}", "2:10: dot takes numeric vectors, not f32"},
    Refusal{"StoreIntoAUniformScalar", "@group(0) @binding(0) var<uniform> u: f32;\nfn f() {\n  u = 1.0;\n}", "3:3: cannot store into the uniform address space"},
    Refusal{"DerivativeInAVertexEntry", "var<private> v: f32;\n@vertex\nfn vs() -> @builtin(position) vec4<f32> {\n  return vec4<f32>(dpdx(v));\n}", "4:20: derivatives are only allowed in fragment code, not in the vertex entry point vs"},
    Refusal{"ConstantOutOfRangeForI32", "const m: i32 = 2147483648;", "1:1: the value does not fit i32"},
    Refusal{"NegativeConstantForU32", "const m: u32 = -1;", "1:1: the value does not fit u32"},
    Refusal{"PositionAsAVertexInput", "@vertex\nfn vs(@builtin(position) p: vec4<f32>) -> @builtin(position) vec4<f32> {\n  return p;\n}", "2:7: built-in Position is no vertex input"},
    Refusal{"GlobalInvocationIdInAFragmentEntry", "@fragment\nfn fs(@builtin(global_invocation_id) id: vec3<u32>) -> @location(0) vec4<f32> {\n  return vec4<f32>();\n}", "2:7: built-in GlobalInvocationId is no fragment input"},
    Refusal{"LogicalAndOfNumbers", "fn f(a: i32, b: i32) -> bool {\n  return a && b;\n}", "2:10: cannot apply && to i32 and i32"},
    Refusal{"ValueOfAVoidCall", "fn g() {}\nfn f() {\n  let x = g();\n}", "3:11: g returns no value"},
    Refusal{"RecursionThroughThree", "fn a() { b(); }\nfn b() { c(); }\nfn c() { a(); }", "3:10: recursion: a -> b -> c -> a"},
    Refusal{"StructOfAnUnknownType", "struct S { a: vec5<f32> }", "1:15: unknown type vec5"},
    Refusal{"TwoDefaults", "fn f(k: i32) {\n  switch k { default: {} case 1, default: {} }\n}", "2:34: a switch has one default"},
    Refusal{"SampleOfAStorageBuffer", "@group(0) @binding(0) var<storage> s: array<f32>;\n@group(0) @binding(1) var samp: sampler;\n@fragment\nfn fs() -> @location(0) vec4<f32> {\n  return textureSample(s, samp, vec2<f32>());\n}", "5:10: textureSample needs a texture"},
    Refusal{"FragmentOutputOfAnInputBuiltin", "@fragment\nfn fs() -> @builtin(front_facing) bool {\n  return true;\n}", "1:1: built-in FrontFacing is no fragment output"},
    Refusal{"StoreIntoAFunctionArgument", "fn f(x: f32) {\n  x = 1.0;\n}", "2:3: cannot assign to a value"},
    Refusal{"CompareOfVectorsOfTwoSizes", "fn f(a: vec2<f32>, b: vec3<f32>) -> bool {\n  return all(a == b);\n}", "2:14: cannot apply == to vec2<f32> and vec3<f32>"},
    Refusal{"MatrixOfIntegers", "var<private> m: mat2x2<i32>;", "1:17: a matrix of i32 is not a WGSL type"},
    Refusal{"SqrtOfABool", "fn f() -> f32 {\n  return sqrt(true);\n}", "2:10: sqrt takes float scalars or vectors, not bool"},
    Refusal{"ClampOfMixedTypes", "fn f(x: f32, lo: i32) -> f32 {\n  return clamp(x, lo, 1.0);\n}", "2:10: clamp takes arguments of one type, not f32 and i32"},
    Refusal{"UniformOfARuntimeArray", "@group(0) @binding(0) var<uniform> u: array<vec4<f32>>;", "1:1: a uniform buffer cannot hold the runtime-sized array<vec4<f32>>"},
    Refusal{"SelectWithANumberCondition", "fn f() -> f32 {\n  return select(1.0, 2.0, 1);\n}", "2:10: select takes two values of one type and a bool condition, not f32, f32 and AbstractInt"},
    Refusal{"IntegerDivisionOfAFloatAndInt", "fn f(x: f32, n: i32) -> f32 {\n  return x / n;\n}", "2:10: cannot apply / to f32 and i32"},
    Refusal{"FunctionUsedAsAValue", "fn g() {}\nfn f() {\n  let x = g;\n}", "3:11: unknown name g"},
    Refusal{"TypeUsedAsAValue", "fn f() {\n  let x = f32;\n}", "2:11: unknown name f32"},
    Refusal{"DiscardInAComputeHelper", "fn h() { discard; }\n@compute @workgroup_size(1)\nfn main() {\n  h();\n}", "1:10: discard is only allowed in fragment code, not in the compute entry point main"},
    Refusal{"ConstantDivisionByZero", "const X = 1 / 0;", "1:11: division by zero in a constant expression"},
    Refusal{"ConstantFloatDivisionByZero", "const X = 1.0 / 0.0;", "1:11: division by zero in a constant expression"},
    Refusal{"ConstantRemainderByZero", "const X = 7u % 0u;", "1:11: division by zero in a constant expression"},
    Refusal{"ConstantOverflowsAbstractInt", "const X = 9223372036854775807 * 2;", "1:11: the constant expression overflows AbstractInt"},
    Refusal{"ConstantOverflowsF32", "const X = 1e38f * 10.0f;", "1:11: the constant expression overflows f32"},
    Refusal{"ConstantShiftPastTheWidth", "const X = 1u << 32u;", "1:11: shift by 32 is not below the bit width of u32"},
    Refusal{"FunctionConstantDivisionByZero", "fn f() -> i32 {\n  const K = 4;\n  return K / 0;\n}", "3:10: division by zero in a constant expression"},
    Refusal{"ConstantSqrtOfANegative", "const X = sqrt(-1.0);", "1:11: the argument of sqrt is outside its domain in a constant expression"},
    Refusal{"ConstantClampLowAboveHigh", "const X = clamp(1, 5, 2);", "1:11: clamp's low bound is above its high bound in a constant expression"},
    Refusal{"ConstantExpOverflowsF32", "const X = exp(1000.0f);", "1:11: exp overflows f32 in a constant expression"},
};

}  // namespace qv::wgsl::testing
