// Constant evaluation and the expression dispatcher: literals and constant
// chains, the per-frame cache, the determinism barrier, select, array
// lengths, image queries, composites and the unsupported paths.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>

#include "evaluator_probe.hpp"

namespace qv::shader_check::verify::ir::expression_eval_test {
namespace {

using namespace probe_support;

// Held in 64 bits, the width in which integer bounds are passed, so that 4294967295 stays a
// positive bound.
constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

Value point(float x) { return Value::of_float(Interval::point(x)); }

// ---- constants -------------------------------------------------------------

TEST(ConstantEvaluation, LiteralsAndChainsResolveToTheirPoint) {
    // The let y reaches 1.0 through three names, a to b to c, while x takes one step.
    Probe p(R"(
const c = 1.0;
const z = 0.0;
const nz = -0.0;
const b = c;
const a = b;
fn f() -> f32 {
    let x = c;
    let y = a;
    let zz = z;
    let n = nz;
    return x;
})", "f");
    const Value one = p.value("x");
    ASSERT_TRUE(same_value(one, point(1.0f)));
    EXPECT_FALSE(one.as_float()->may_neg_zero);
    EXPECT_FALSE(one.as_float()->has_non_finite_flag());
    EXPECT_TRUE(same_value(p.value("y"), point(1.0f)));
    // Comparing bounds cannot tell the zeros apart, since -0.0f == 0.0f, so the sign is checked
    // through may_neg_zero. Both the positive and the negative literal are expected to carry that
    // flag.
    for (const char* zero : {"zz", "n"}) {
        const Value v = p.value(zero);
        ASSERT_TRUE(v.as_float()) << zero;
        EXPECT_EQ(v.as_float()->lo, 0.0f);
        EXPECT_EQ(v.as_float()->hi, 0.0f);
        EXPECT_TRUE(v.as_float()->may_neg_zero) << zero;
    }
    EXPECT_TRUE(p.alarms().empty());
}

// A pipeline may set an override to any value of its type, so its default
// is not what the shader reads: a flag is either truth, a number its type's
// whole range. An override whose default reads another is no narrower.
TEST(ConstantEvaluation, AnOverrideIsAnyValueOfItsType) {
    Probe p(R"(
override o: f32 = 2.0;
override flag: bool = true;
override count: u32 = 4u;
override offset: i32 = -1;
override twice = o * 2.0;
fn f() -> f32 {
    let x = o;
    let b = flag;
    let n = count;
    let k = offset;
    let t = twice;
    return x;
})", "f");
    struct Case {
        const char* let;
        Value expected;
    };
    // The number ranges are those of 32-bit types. The last case is arithmetic on an operand of
    // unknown value: it must come out as the whole float range, and the check after the loop
    // demands that it raises no alarm.
    const Case cases[] = {
        {"x", Value::of_float(Interval::full())},
        {"b", Value::of_bool(true, true)},
        {"n", Value::of_int(0, kU32Max)},
        {"k", Value::of_int(-2147483648LL, 2147483647LL)},
        {"t", Value::of_float(Interval::full())},
    };
    for (const Case& c : cases) EXPECT_TRUE(same_value(p.value(c.let), c.expected)) << c.let;
    EXPECT_TRUE(p.alarms().empty());
}

// Hand-built module-scope expressions: nested composes stay nested, a
// 64-bit float literal is Opaque without an alarm.
TEST(ConstantEvaluation, ComposesStayNestedAndWideLiteralsAreOpaque) {
    wgsl::Module module;
    // Appends to the module's constant expressions and returns the handle, so parts must be
    // appended before the compose that names them, as the nested calls below do.
    const auto literal = [&](wgsl::Literal l) {
        wgsl::Expression e;
        e.kind = wgsl::ExpressionKind::Literal;
        e.literal = l;
        return *module.constant_expressions.append(e, {});
    };
    // A literal carries its bits, not its number: 1.0f is stored as 0x3F800000. The 64-bit and
    // abstract float literals below hold the bits of a double instead, so the scalar type and the
    // width of the cast must agree.
    const auto f32 = [](float x) { return wgsl::Literal{wgsl::kF32, std::bit_cast<std::uint32_t>(x)}; };
    const auto compose = [&](std::vector<wgsl::ExpressionHandle> parts) {
        wgsl::Expression e;
        e.kind = wgsl::ExpressionKind::Compose;
        e.operands = std::move(parts);
        return *module.constant_expressions.append(e, {});
    };
    // The outer compose has two operands, the inner pair and 3.0, so the expected value has two
    // lanes, the first of them a composite. Flattening would give three lanes.
    const auto inner = compose({literal(f32(1.0f)), literal(f32(2.0f))});
    const auto outer = compose({inner, literal(f32(3.0f))});
    const auto wide = literal(wgsl::Literal{wgsl::Scalar{wgsl::ScalarKind::Float, 8}, std::bit_cast<std::uint64_t>(0.5)});
    const auto abstract_int = literal(wgsl::Literal{wgsl::kAbstractInt, 7});
    // 1e39 is beyond the largest f32, about 3.4028235e38, so as an f32 it is positive infinity.
    // The expected interval therefore has no finite part and one flag.
    const auto huge = literal(wgsl::Literal{wgsl::kAbstractFloat, std::bit_cast<std::uint64_t>(1e39)});
    // As a double this number lies slightly above the largest f32 but nearer to it than to the
    // next step, so rounding gives the largest f32 and not infinity.
    const auto largest = literal(wgsl::Literal{wgsl::kAbstractFloat, std::bit_cast<std::uint64_t>(3.4028235e38)});
    const auto nan = literal(f32(std::numeric_limits<float>::quiet_NaN()));
    contract::EntryContract contract;
    Evaluator evaluator(module, "", contract);

    const Value v = evaluator.eval_const(outer);
    ASSERT_TRUE(v.as_composite());
    ASSERT_EQ(v.as_composite()->lanes.size(), 2u);
    EXPECT_TRUE(same_value(v.as_composite()->lanes[0], vec({point(1.0f), point(2.0f)})));
    EXPECT_TRUE(same_value(v.as_composite()->lanes[1], point(3.0f)));
    EXPECT_EQ(evaluator.eval_const(wide).kind(), Value::Kind::Opaque);
    EXPECT_EQ(evaluator.eval_const(abstract_int).kind(), Value::Kind::Opaque);
    // Starting from the empty interval leaves the flag as the whole content. A finite range left
    // beside the flag would make the comparison fail.
    Interval only_pos_inf = Interval::empty();
    only_pos_inf.may_pos_inf = true;
    EXPECT_TRUE(same_value(evaluator.eval_const(huge), Value::of_float(only_pos_inf)));
    EXPECT_TRUE(same_value(evaluator.eval_const(largest), point(std::numeric_limits<float>::max())));
    Interval only_nan = Interval::empty();
    only_nan.may_nan = true;
    EXPECT_TRUE(same_value(evaluator.eval_const(nan), Value::of_float(only_nan)));
    // Opaque, infinite and NaN constants are all reported through their values, without an alarm.
    EXPECT_TRUE(evaluator.alarms.empty());
}

// ---- the cache ---------------------------------------------------------------

TEST(ExpressionCache, ASecondEvaluationReturnsTheCachedValueAndNothingElse) {
    Probe p(R"(
@group(0) @binding(0) var t: texture_2d<f32>;
fn f(x: f32) -> f32 {
    let q = 1.0 / x;
    let u = textureDimensions(t) - 1u;
    return q;
})", "f");
    // The range of x contains zero, so 1.0 / x raises the one alarm expected below. The texture is
    // at least 1 by 1, so subtracting 1u gives 0 to 63 and 0 to 31 without wrapping and adds no
    // second alarm.
    p.argument("x", flt(-1.0f, 1.0f));
    p.global("t", Value::of_image("t", flt(0, 1), {{1, 64}, {1, 32}}));
    const Value q = p.value("q");
    const Value u = p.value("u");
    ASSERT_EQ(p.alarms().size(), 1u);
    ASSERT_TRUE(p.relation("u"));
    // Alarms and relations are wiped but the cached values in the frame stay. If the second
    // value() evaluated the expressions again, the alarm of q and the relation of u would come
    // back, and the last two checks would catch it.
    p.evaluator().alarms.clear();
    p.frame.expr_relations = {};
    EXPECT_TRUE(same_value(p.value("q"), q));
    EXPECT_TRUE(same_value(p.value("u"), u));
    EXPECT_TRUE(p.alarms().empty());
    EXPECT_TRUE(p.frame.expr_relations.empty());
}

// ---- the determinism barrier ------------------------------------------------

TEST(DeterminismBarrier, TheOrOfTheDeterminismZeroIsTheValueItself) {
    // OR with zero leaves the bits of x as they are, so the round trip through u32 must give back
    // x itself. The barrier stands on the right in a and on the left in b, since both orders must
    // be recognised, and w is the round trip without it.
    Probe p(R"(
var<private> det_zu: u32;
fn f(x: f32) -> f32 {
    let a = bitcast<f32>(bitcast<u32>(x) | det_zu);
    let b = bitcast<f32>(det_zu | bitcast<u32>(x));
    let z = det_zu;
    let w = bitcast<f32>(bitcast<u32>(x));
    return a;
})", "f");
    // The flags are mixed on purpose: with one of the four false, a result widened to all flags
    // differs from x, and so does one that lost a flag.
    const Value x = Value::of_float(Interval{-3.5f, 7.25f, true, false, true, true});
    p.argument("x", x);
    EXPECT_TRUE(same_value(p.value("a"), x));
    EXPECT_TRUE(same_value(p.value("b"), x));
    EXPECT_TRUE(same_value(p.value("w"), x));
    // det_zu is not seeded here, so this zero is the default value that reset_frame() gives the
    // global.
    EXPECT_TRUE(same_value(p.value("z"), integer(0, 0)));
    EXPECT_TRUE(p.alarms().empty());
}


TEST(DeterminismBarrier, ReferencesAreFollowedThroughCompositionsAndUnaryOperators) {
    // The two compositions hold det_zu as first and as last operand, so a walk that stopped at the
    // first operand would miss composed_late. The loads of an argument and of a local variable are
    // the counterexamples.
    Probe p(R"(
var<private> det_zu: u32;
fn f(a: u32) -> u32 {
    var l: u32 = 3u;
    let loaded = det_zu;
    let composed = vec2<u32>(det_zu, 0u);
    let composed_late = vec2<u32>(0u, det_zu);
    let negated = ~det_zu;
    let argument = a;
    let local = l;
    return a;
})", "f");
    // This question is about the expression tree alone: no let is evaluated first and no frame is
    // passed.
    const auto refers = [&](const char* let) { return p.evaluator().references_det_zu(p.function(), p.handle(let)); };
    EXPECT_TRUE(refers("loaded"));
    EXPECT_TRUE(refers("composed"));
    EXPECT_TRUE(refers("composed_late"));
    EXPECT_TRUE(refers("negated"));
    EXPECT_FALSE(refers("argument"));
    EXPECT_FALSE(refers("local"));
}

// ---- select, array length, images, composites -----------------------------------

TEST(Select, UndecidedAndVectorConditionsJoinBothValues) {
    Probe p(R"(
fn f(c: f32, v: vec2<f32>) -> f32 {
    let both = select(1.0, 5.0, c > 0.0);
    let only_true = select(1.0, 5.0, c > -10.0);
    let lanes = select(vec2<f32>(0.0), vec2<f32>(2.0), v > vec2<f32>(0.5));
    return both;
})", "f");
    // With c from -1 to 1, c > 0.0 may go either way, so both is the join of 1.0 and 5.0. c >
    // -10.0 holds for the whole range, so only_true is exactly 5.0, the value WGSL's select gives
    // for a true condition. Each lane of v runs from 0 to 1 around the limit 0.5, so neither lane
    // is decided.
    p.argument("c", flt(-1, 1)).argument("v", vec({flt(0, 1), flt(0, 1)}));
    EXPECT_TRUE(same_value(p.value("both"), point(1.0f).join(point(5.0f))));
    EXPECT_TRUE(same_value(p.value("only_true"), point(5.0f)));
    const Value lanes = p.value("lanes");
    EXPECT_TRUE(same_value(lanes, vec({point(0.0f), point(0.0f)}).join(vec({point(2.0f), point(2.0f)}))));
}

TEST(ArrayLength, AnUnknownLengthIsAnyU32AndTheRootIsRecorded) {
    Probe p(R"(
@group(0) @binding(0) var<storage, read> buf: array<f32>;
fn f() -> u32 {
    let n = arrayLength(&buf);
    return n;
})", "f");
    // Nothing seeds buf with a length, so n may be anything from 0 to 4294967295. What is known
    // about it is kept as a relation naming the buffer's root.
    EXPECT_TRUE(same_value(p.value("n"), integer(0, kU32Max)));
    ASSERT_TRUE(p.relation("n"));
    // The parentheses around the expected relation are needed: the preprocessor does not treat
    // braces as grouping, so the comma inside Root{...} would otherwise split the macro's
    // argument. The same holds for the relation of layers in the next test.
    EXPECT_EQ(*p.relation("n"), (Relation{relation::ArrayLength{Root{RootKind::Global, p.global_index("buf")}}}));
}

TEST(ImageQueries, LevelsAndSamplesAreTheirWholeRanges) {
    Probe p(R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var m: texture_multisampled_2d<f32>;
@group(0) @binding(2) var a: texture_2d_array<f32>;
fn f() -> u32 {
    let levels = textureNumLevels(t);
    let samples = textureNumSamples(m);
    let size = textureDimensions(t);
    let layers = textureNumLayers(a);
    return levels;
})", "f");
    // Extents are listed by axis as lowest and highest value: width 4 to 8, height exactly 2. The
    // array texture has a third entry for its layers, which is why layers is expected as 1 to 6
    // with axis 2 in its relation. The multisampled texture m is left at its default.
    p.global("t", Value::of_image("t", flt(0, 1), {{4, 8}, {2, 2}}));
    p.global("a", Value::of_image("a", flt(0, 1), {{4, 8}, {2, 2}, {1, 6}}));
    // The level and sample counts do not come from the seeded extents: their ranges are fixed and
    // start at 1.
    EXPECT_TRUE(same_value(p.value("levels"), integer(1, 32)));
    EXPECT_TRUE(same_value(p.value("samples"), integer(1, kU32Max)));
    EXPECT_TRUE(same_value(p.value("size"), vec({integer(4, 8), integer(2, 2)})));
    EXPECT_EQ(*p.relation("size"), Relation{relation::ImageDimensions{"t"}});
    EXPECT_TRUE(same_value(p.value("layers"), integer(1, 6)));
    EXPECT_EQ(*p.relation("layers"), (Relation{relation::ImageDimension{"a", 2}}));
}

TEST(Composites, VectorsFlattenAndMatricesKeepTheirColumns) {
    Probe p(R"(
fn f(v: vec4<f32>, c0: vec2<f32>, c1: vec2<f32>) -> f32 {
    let w = vec4<f32>(v.xy, 0.0, 1.0);
    let m = mat2x2<f32>(c0, c1);
    return 0.0;
})", "f");
    // The four lanes have ranges that do not overlap inside, so a swizzle that took the wrong
    // lanes would show. w keeps 1 to 2 and 3 to 4 from v.xy and then the two literals, four lanes
    // in one level.
    p.argument("v", vec({flt(1, 2), flt(3, 4), flt(5, 6), flt(7, 8)}));
    p.argument("c0", vec({flt(0, 1), flt(0, 2)})).argument("c1", vec({flt(0, 3), flt(0, 4)}));
    EXPECT_TRUE(same_value(p.value("w"), vec({flt(1, 2), flt(3, 4), point(0.0f), point(1.0f)})));
    // The matrix is a composite of two columns with two lanes each. Flattened into four lanes it
    // would no longer match.
    EXPECT_TRUE(same_value(p.value("m"), vec({vec({flt(0, 1), flt(0, 2)}), vec({flt(0, 3), flt(0, 4)})})));
}

TEST(Unsupported, ConstructsWithoutAModelRaiseOneAlarmAtTheirLine) {
    Probe p(R"(
@group(0) @binding(0) var s: sampler;
@group(0) @binding(1) var t: texture_2d<f32>;
fn f(i: i32, v: vec4<f32>, uv: vec2<f32>) -> f32 {
    let n = ~i;
    let sampled = textureSample(t, s, uv);
    let z = v.zw + v.wz;
    return 0.0;
})", "f");
    // uv gets a value so that the missing texture contract of the unseeded t is what the sampling
    // alarm reports.
    p.argument("i", integer(0, 5)).argument("uv", vec({flt(0, 1), flt(0, 1)}));
    // An operator elsewhere gave the vector two lanes only.
    p.argument("v", vec({flt(0, 1), flt(0, 1)}));
    // For i from 0 to 5 the exact result of ~i would be -6 to -1. With no model for the operator
    // the result falls back to the whole i32 range.
    EXPECT_TRUE(same_value(p.value("n"), integer(std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max())));
    // An unsupported sample still gives a value of the right shape, four lanes of any float, so
    // evaluation can go on.
    const Value sampled = p.value("sampled");
    EXPECT_TRUE(same_value(sampled, vec({Value::of_float(full()), Value::of_float(full()), Value::of_float(full()),
                                         Value::of_float(full())})));
    const Value z = p.value("z");
    EXPECT_EQ(z.kind(), Value::Kind::Opaque);
    const auto& e = p.expression("z");
    // Reading the first swizzle again must leave the alarm's cause count at 2, as expected below.
    EXPECT_EQ(p.eval(e.operands[0]).kind(), Value::Kind::Opaque);

    // The comparison covers order as well as content, so the entries follow the order in which the
    // lets were evaluated above. The handle in the first detail is filled in afterwards.
    std::vector<ProofAlarm> expected = {
        {p.line_of("n"), "unsupported_ir", "unsupported reachable expression Unary { op: BitwiseNot, expr: [0] }"},
        {p.line_of("sampled"), "unsupported_ir", "sampled value has no texture contract"},
        // The two swizzles: two causes, one alarm.
        {p.line_of("z"), "unsupported_ir", "swizzle component has no abstract lane", 2},
        {p.line_of("z"), "possible_nan_or_inf", "arithmetic result may be NaN or infinity: Opaque"},
    };
    // The operand handle of ~ is the argument's.
    expected[0].detail = "unsupported reachable expression Unary { op: BitwiseNot, expr: [" +
                         std::to_string(p.expression("n").operand) + "] }";
    EXPECT_EQ(p.alarms(), expected);
    EXPECT_EQ(p.line_of("n"), 5u);
}

TEST(Loads, APlaceRelationIsCopiedOntoTheLoad) {
    Probe p(R"(
var<private> x: f32;
fn f() -> f32 {
    let a = x;
    return a;
})", "f");
    // The empty path means the whole variable. The fact is found by place, so root and path must
    // equal those the evaluator works out for the load of x.
    const Place place{Root{RootKind::Global, p.global_index("x")}, {}};
    p.frame.place_relations.insert_or_assign(place, relation::NonZeroNorm{});
    p.global("x", flt(2, 3));
    EXPECT_TRUE(same_value(p.value("a"), flt(2, 3)));
    ASSERT_TRUE(p.relation("a"));
    EXPECT_EQ(*p.relation("a"), Relation{relation::NonZeroNorm{}});
}

TEST(EvaluatorRecord, AlarmsAreKeptOncePerKindAndLine) {
    wgsl::Module module;
    contract::EntryContract contract;
    Evaluator evaluator(module, "a\nb\n", contract);
    evaluator.push_alarm(2, "possible_nan_or_inf", "first");
    evaluator.push_alarm(2, "possible_nan_or_inf", "second");
    // The same cause again, by detail and by a named cause, counts once.
    evaluator.push_alarm(2, "possible_nan_or_inf", "second");
    evaluator.push_alarm(2, "possible_nan_or_inf", "third", "expression 4");
    evaluator.push_alarm(2, "possible_nan_or_inf", "fourth", "expression 4");
    evaluator.push_alarm(2, "unsupported_ir", "other kind");
    evaluator.push_alarm(3, "possible_nan_or_inf", "other line");
    // One alarm a line and kind, its first detail, and how many causes.
    const std::vector<ProofAlarm> expected = {{2, "possible_nan_or_inf", "first", 3},
                                              {2, "unsupported_ir", "other kind"},
                                              {3, "possible_nan_or_inf", "other line"}};
    EXPECT_EQ(evaluator.alarms, expected);
    // Function references outside the module are internal errors, not
    // crashes.
    EXPECT_FALSE(evaluator.expression_line(FunctionRef::function(0), 0));
    EXPECT_FALSE(FunctionRef::entry_point(0).info(module));
}

TEST(EvaluatorRecord, EntryPointsResolveToTheirFunctionsAndPlacesToTheirNames) {
    Probe p(R"(
struct Params { lo: f32, dir: vec3<f32> }
@group(0) @binding(0) var<uniform> params: Params;
@fragment
fn main(@location(0) x: f32) -> @location(0) vec4<f32> {
    let d = params.dir.y;
    return vec4<f32>(x);
})", "main");
    const wgsl::Module& module = p.module();
    ASSERT_EQ(module.entry_points.size(), 1u);
    auto info = FunctionRef::entry_point(0).info(module);
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)->name, "main");
    const auto place = p.place("d");
    ASSERT_TRUE(place);
    // The name is built from the root and the path, through the struct member down to the vector
    // lane. An argument with an empty path gives just its own name.
    EXPECT_EQ(p.evaluator().place_name(p.function(), *place), "params.dir.y");
    EXPECT_EQ(p.evaluator().place_name(p.function(), Place{Root{RootKind::Argument, 0}, {}}), "x");
    // Params has members 0 and 1, so a path through member 5 has no name, and the result is empty
    // and not a shortened name.
    EXPECT_FALSE(p.evaluator().place_name(p.function(), Place{Root{RootKind::Global, 0}, {5}}));
}

TEST(EvaluatorRecord, TheProductTestFindsTheFirstLengthProductOfTheNames) {
    wgsl::Module module;
    contract::EntryContract contract;
    using Invariant = contract::InvariantContract;
    // The first invariant names the same buffer and width but is of another kind, so the search
    // has to pass over it to reach the product.
    contract.invariants = {Invariant{Invariant::DifferenceGe{"buf", "w", 0.0f}},
                           Invariant{Invariant::LengthProduct{"buf", "w", "h"}}};
    Evaluator evaluator(module, "", contract);
    EXPECT_TRUE(evaluator.index_within_product("buf", "w", "h"));
    // The order of the two factors counts: h times w is the same number, yet it does not match an
    // invariant written as w, h.
    EXPECT_FALSE(evaluator.index_within_product("buf", "h", "w"));
    EXPECT_FALSE(evaluator.index_within_product("other", "w", "h"));
}

// A chain of expressions deeper than the evaluator recurses is evaluated as
// an unsupported expression instead of exhausting the stack.
TEST(EvaluatorRecord, AVeryDeepChainIsUnsupportedNotACrash) {
    // Each let adds 1.0 to the one before. Asking for a2000 first, with nothing cached, makes the
    // evaluator descend the whole chain at once.
    std::string source = "fn f(x: f32) -> f32 {\n    let a0 = x;\n";
    for (int i = 1; i <= 2000; ++i)
        source += "    let a" + std::to_string(i) + " = a" + std::to_string(i - 1) + " + 1.0;\n";
    source += "    return a2000;\n}\n";
    Probe p(source, "f");
    p.argument("x", flt(0, 1));
    const Value v = p.value("a2000");
    // Past the depth limit the result is still a float and the cause is told by the first alarm.
    EXPECT_TRUE(v.as_float());
    ASSERT_FALSE(p.alarms().empty());
    EXPECT_EQ(p.alarms().front().detail, "expression nesting too deep to evaluate");
    // Evaluated in source order, as statements reach them, the chain is exact.
    p.reset_frame();
    // reset_frame() has dropped the cache and the seed of x but not the alarms, so both the
    // clearing here and the second seeding are needed.
    p.evaluator().alarms.clear();
    p.argument("x", flt(0, 1));
    Value last;
    // In this order each let finds its operand in the cache, so the nesting stays shallow. The
    // sums stay whole numbers far below 2^24, which f32 holds exactly, so 0 to 1 becomes precisely
    // 2000 to 2001.
    for (int i = 0; i <= 2000; ++i) last = p.value("a" + std::to_string(i));
    EXPECT_TRUE(same_value(last, flt(2000, 2001)));
    EXPECT_TRUE(p.alarms().empty());
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::expression_eval_test
