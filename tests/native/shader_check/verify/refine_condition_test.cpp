// Branch refinement: the value a comparison with a constant leaves on each
// arm, the flags that survive there, and the facts logical operators and
// place orderings record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "run_support.hpp"

namespace qv::shader_check::verify::ir::refine_condition_test {
namespace {

using namespace run_support;

// Checks what a branch condition teaches each of its arms, on small WGSL functions run with
// abstract values. Typically a test takes the frame of the first return, scans the function's
// expressions for the last one of a fitting kind to get the condition's handle, and gives both to
// refine_condition with the polarity of the arm. That call changes the frame in place, so the arms
// need separate copies; the test then reads locals, relations, magnitudes or roots back from it.
// The pointer test runs real branches instead and checks the returned value, and the texture test
// only queries the contract.
constexpr float kNormal = std::numeric_limits<float>::min();

// A run of `fn f(x)` whose body declares `var v = x;` and evaluates the
// condition into a let, so that the frame after it holds every operand's
// value; the condition is then refined on copies of that frame.
struct Refining {
    Runner r;
    Frame frame;
    wgsl::ExpressionHandle condition = wgsl::kNoExpression;

    // The condition is stored in a let and not branched on, so the run itself narrows nothing and
    // reaches the single return. A non-empty extra is pasted straight after the type of x, so it
    // has to start with a comma and declare exactly one bool parameter, for which one more
    // argument is passed.
    Refining(const std::string& type, const std::string& condition_text, Value x, const std::string& extra = "")
        : r("fn f(x: " + type + extra + ") -> " + type + " {\n    var v = x;\n    let c = " + condition_text +
            ";\n    return x;\n}\n") {
        std::vector<Value> args{std::move(x)};
        if (!extra.empty()) args.push_back(Value::of_bool(true, true));
        Flow flow = r.run("f", std::move(args));
        // at(0) throws when the run reached no return, so a function that fails to evaluate stops
        // here instead of being refined from an empty frame.
        frame = flow.returns.at(0).frame;
        const wgsl::Function& f = r.body("f");
        // The let's value: the last expression of the emitted condition.
        for (wgsl::ExpressionHandle e = 0; e < f.expressions.size(); ++e)
            if (f.expressions[e].kind == wgsl::ExpressionKind::Binary) condition = e;
    }
    // Works on a copy, so refined(true) and refined(false) both start from the values the run
    // left, in whichever order they are called.
    Frame refined(bool polarity) {
        Frame copy = frame;
        r.evaluator().refine_condition(r.function("f"), copy, condition, polarity);
        return copy;
    }
};

// The flags follow the member order of Interval: NaN, +inf, -inf, -0. All four are spelled out
// because an arm is judged by the flags it keeps as well as by its bounds.
Value with_flags(float lo, float hi, bool nan, bool pos_inf, bool neg_inf, bool neg_zero) {
    return Value::of_float(Interval{lo, hi, nan, pos_inf, neg_inf, neg_zero});
}

// x is the value v starts from; accept and reject are what v must hold where the condition is true
// and where it is false.
struct FloatArm {
    const char* condition;
    Value x;
    Value accept;
    Value reject;
};

// A strict bound moves to the neighbouring float: v > 0.5 on [-1, 1] leaves [nextafter(0.5), 1],
// and the other arm keeps 0.5 itself. Next to zero the step goes to the smallest normal, so v <
// 0.0 ends at -kNormal and not at a subnormal. Since -0 < 0 is false, the -0 flag goes to the
// reject arm.
TEST(RefineCondition, AComparisonWithAFloatConstantNarrowsEachArm) {
    const Value unit = with_flags(-1, 1, false, false, false, true);
    // May be NaN, -inf or -0 but not +inf, so each flag can be followed to the arm it belongs to.
    const Value flagged = with_flags(-1, 1, true, false, true, true);
    const FloatArm table[] = {
        {"v < 0.0", unit, with_flags(-1, -kNormal, false, false, false, false), with_flags(0, 1, false, false, false, true)},
        {"v > 0.5", unit, with_flags(std::nextafter(0.5f, 1.0f), 1, false, false, false, false),
         with_flags(-1, 0.5f, false, false, false, true)},
        {"0.5 < v", unit, with_flags(std::nextafter(0.5f, 1.0f), 1, false, false, false, false),
         with_flags(-1, 0.5f, false, false, false, true)},
        {"v <= 0.25", unit, with_flags(-1, 0.25f, false, false, false, true),
         with_flags(std::nextafter(0.25f, 1.0f), 1, false, false, false, false)},
        // A NaN fails the ordering: it leaves only the arm where it fails;
        // minus infinity stays where values below zero are kept.
        {"v < 0.0", flagged, with_flags(-1, -kNormal, false, false, true, false), with_flags(0, 1, true, false, false, true)},
        // Equality narrows no bounds and keeps every flag.
        {"v != 0.0", flagged, flagged, flagged},
    };
    for (const FloatArm& row : table) {
        SCOPED_TRACE(row.condition);
        Refining c("f32", row.condition, row.x);
        // locals[0] is v, the one var the function declares; the argument x is not what the
        // condition reads.
        EXPECT_TRUE(same_value(c.refined(true).locals[0], row.accept));
        EXPECT_TRUE(same_value(c.refined(false).locals[0], row.reject));
    }
}

TEST(RefineCondition, AnOrderingAboveAPositiveConstantBoundsTheMagnitude) {
    const Value unit = with_flags(-1, 1, false, false, false, true);
    // The key of the var itself: the first local, with an empty access path.
    const Place v{Root{RootKind::Local, 0}, {}};
    struct Row {
        const char* condition;
        bool polarity;
        // No value means that the place must have no entry at all, which differs from an entry of
        // 0.
        std::optional<float> min_abs;
    };
    const Row table[] = {
        {"v > 0.5", true, 0.5f},   {"0.5 < v", true, 0.5f}, {"v >= 0.5", true, 0.5f}, {"v > 0.5", false, std::nullopt},
        {"v != 0.0", true, kNormal}, {"v == 0.0", false, kNormal}, {"v == 0.0", true, std::nullopt},
        {"v > 0.0", true, std::nullopt},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::string(row.condition) + (row.polarity ? " true" : " false"));
        Refining c("f32", row.condition, unit);
        const Frame f = c.refined(row.polarity);
        const auto found = f.place_abs_min.find(v);
        // Fatal on a mismatch, because the lookup below dereferences found whenever a magnitude is
        // expected.
        ASSERT_EQ(found != f.place_abs_min.end(), row.min_abs.has_value());
        if (row.min_abs) {
            EXPECT_EQ(found->second, *row.min_abs);
        }
    }
}

// Integer bounds move by one: v < 4 on [0, 10] leaves [0, 3] and [4, 10]. Where an arm would be
// empty, as v < 0 would need an upper bound of -1 under a lower bound of 0, the old range stays,
// so no inverted range is stored. Equality narrows neither arm: v != 4 keeps [0, 10] even where v
// is 4, which is wider but still holds the value.
TEST(RefineCondition, AComparisonWithAnIntegerConstantNarrowsOrLeavesAnEmptyArmAlone) {
    struct Row {
        const char* condition;
        Value accept;
        Value reject;
    };
    const Row table[] = {
        {"v < 4", integer(0, 3), integer(4, 10)},
        {"v >= 4", integer(4, 10), integer(0, 3)},
        {"4 > v", integer(0, 3), integer(4, 10)},
        {"v <= 10", integer(0, 10), integer(0, 10)},  // the reject arm is empty: nothing stored
        {"v < 0", integer(0, 10), integer(0, 10)},
        {"v != 4", integer(0, 10), integer(0, 10)},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.condition);
        Refining c("i32", row.condition, integer(0, 10));
        EXPECT_TRUE(same_value(c.refined(true).locals[0], row.accept));
        EXPECT_TRUE(same_value(c.refined(false).locals[0], row.reject));
    }
}

// A true && means both sides hold, so both bounds apply in turn: above 0 and below 0.5. A false &&
// does not tell which side failed, so v keeps [-1, 1]. For || it is the reverse: when it is false
// both sides failed, which leaves [0, 0.5], and when it is true nothing is learnt. The last row
// shows that a not is not looked through: v stays [-1, 1].
TEST(RefineCondition, LogicalOperatorsTeachBothOperandsOnlyWhenBothHold) {
    const Value unit = with_flags(-1, 1, false, false, false, true);
    struct Row {
        const char* condition;
        bool polarity;
        Value v;
    };
    const Row table[] = {
        {"v > 0.0 && v < 0.5", true, with_flags(kNormal, std::nextafter(0.5f, 0.0f), false, false, false, false)},
        {"v > 0.0 && v < 0.5", false, unit},
        {"v < 0.0 || v > 0.5", false, with_flags(0, 0.5f, false, false, false, true)},
        {"v < 0.0 || v > 0.5", true, unit},
        {"!(v < 1.0)", true, unit},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::string(row.condition) + (row.polarity ? " true" : " false"));
        Refining c("f32", row.condition, unit);
        // The let holds the outermost operator: the last binary expression
        // of a logical pair, the comparison inside a not.
        const wgsl::Function& f = c.r.body("f");
        // Replaces the handle the constructor chose. For !(v < 1.0) the last binary expression is
        // the inner comparison, and refining that one would narrow v and say nothing about the
        // not.
        for (wgsl::ExpressionHandle e = 0; e < f.expressions.size(); ++e)
            if (f.expressions[e].kind == wgsl::ExpressionKind::Unary ||
                (f.expressions[e].kind == wgsl::ExpressionKind::Binary &&
                 (f.expressions[e].binary == wgsl::BinaryOperator::LogicalAnd ||
                  f.expressions[e].binary == wgsl::BinaryOperator::LogicalOr)))
                c.condition = e;
        EXPECT_TRUE(same_value(c.refined(row.polarity).locals[0], row.v));
    }
}

// Both values span [0, 1], so no bound can tell them apart; the order is kept as a relation on the
// smaller place that names the larger one.
TEST(RefineCondition, AStrictOrderBetweenTwoPlacesRecordsWhichIsLess) {
    Runner r("fn f(x: f32, y: f32) -> f32 {\n    var a = x;\n    var b = y;\n    let c = a < b;\n    return x;\n}\n");
    Flow flow = r.run("f", {flt(0, 1), flt(0, 1)});
    const wgsl::Function& f = r.body("f");
    wgsl::ExpressionHandle condition = wgsl::kNoExpression;
    for (wgsl::ExpressionHandle e = 0; e < f.expressions.size(); ++e)
        if (f.expressions[e].kind == wgsl::ExpressionKind::Binary) condition = e;
    // Local roots are numbered in the order of declaration, so a is 0 and b is 1.
    const Place a{Root{RootKind::Local, 0}, {}};
    const Place b{Root{RootKind::Local, 1}, {}};
    Frame accept = flow.returns.at(0).frame;
    r.evaluator().refine_condition(r.function("f"), accept, condition, true);
    ASSERT_EQ(accept.place_relations.count(a), 1u);
    EXPECT_EQ(accept.place_relations.at(a), Relation{relation::LessThan{b}});
    // Taken afresh from the run, since the accept frame already holds the relation and would make
    // the check for none fail.
    Frame reject = flow.returns.at(0).frame;
    r.evaluator().refine_condition(r.function("f"), reject, condition, false);
    EXPECT_TRUE(reject.place_relations.empty());  // a >= b is not strict
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::refine_condition_test

namespace qv::shader_check::verify::ir::refine_condition_test {
namespace {

// Runs `fn f(PARAMS) -> f32 { let c = CONDITION; return 1.0; }` and refines
// the condition on the returned frame.
Frame refined_facts(const std::string& params, const std::string& condition_text, std::vector<Value> args,
                    bool polarity) {
    // The condition reads the parameters directly, with no var in between, so what is learnt is
    // keyed by an argument root and not by a local.
    Runner r("fn f(" + params + ") -> f32 {\n    let c = " + condition_text + ";\n    return 1.0;\n}\n");
    Frame frame = r.run("f", std::move(args)).returns.at(0).frame;
    const wgsl::Function& f = r.body("f");
    // The let's value is the condition: the expression the emitted range ends with.
    wgsl::ExpressionHandle condition = wgsl::kNoExpression;
    // all and any are relational expressions, not binary ones. The comparison inside is emitted
    // before the call that uses it, so the last match is the outer call.
    for (wgsl::ExpressionHandle e = 0; e < f.expressions.size(); ++e)
        if (f.expressions[e].kind == wgsl::ExpressionKind::Binary ||
            f.expressions[e].kind == wgsl::ExpressionKind::Relational)
            condition = e;
    r.evaluator().refine_condition(r.function("f"), frame, condition, polarity);
    return frame;
}

// all(v != 0) when true, or all(v == 0) when false, leaves at least one lane that is not zero. The
// false arm of all(v != 0) allows the zero vector, and a comparison with 1.0 says nothing about
// zero. A length counts only against a positive constant, so 0.001 teaches the fact and 0.0 does
// not. The any row records nothing: the rule covers all.
TEST(RefineCondition, ANonZeroVectorIsLearntFromAllAndFromALengthAboveAPositiveConstant) {
    const Place v{Root{RootKind::Argument, 0}, {}};
    struct Row {
        const char* condition;
        bool polarity;
        bool nonzero;
    };
    const Row table[] = {
        {"all(v != vec3<f32>(0.0))", true, true},   {"all(v == vec3<f32>(0.0))", false, true},
        {"all(v != vec3<f32>(0.0))", false, false}, {"any(v != vec3<f32>(0.0))", true, false},
        {"all(v != vec3<f32>(1.0))", true, false},  {"length(v) > 0.001", true, true},
        {"length(v) >= 0.001", true, true},         {"length(v) > 0.0", true, false},
        {"length(v) < 0.001", false, true},         {"length(v) < 0.001", true, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::string(row.condition) + (row.polarity ? " true" : " false"));
        // Lanes of [-1, 1] include zero, so the ranges alone cannot show that the vector is
        // nonzero.
        const Frame f = refined_facts("v: vec3<f32>", row.condition, {Value::splat(flt(-1, 1), 3)}, row.polarity);
        const auto found = f.place_relations.find(v);
        // The place may carry another kind of relation, so finding an entry is not enough; the
        // kind is checked too.
        EXPECT_EQ(found != f.place_relations.end() && std::holds_alternative<relation::NonZeroNorm>(found->second),
                  row.nonzero);
    }
}

// The mask has one bit for each axis, 1 for x and 2 for y, so both comparisons together give 3 and
// y alone gives 2. A lane compared with the size of the other axis proves nothing, and neither
// does <=, which lets the coordinate equal the size, one past the last texel.
TEST(RefineCondition, CoordinateLanesBelowTheImageSizeMarkTheirAxes) {
    constexpr const char* kGlobals = "@group(0) @binding(0) var t: texture_2d<f32>;\n";
    struct Row {
        const char* condition;
        std::optional<std::uint8_t> mask;
    };
    const Row table[] = {
        {"coord.x < d.x && coord.y < d.y", 3}, {"coord.y < d.y", 2}, {"coord.x < d.y", std::nullopt},
        {"coord.x <= d.x", std::nullopt},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.condition);
        Runner runner(std::string(kGlobals) + "fn f(coord: vec2<u32>, d: vec2<u32>) -> f32 {\n    let c = " +
                      row.condition + ";\n    return 1.0;\n}\n");
        const Value u = integer(0, 100);
        // d carries the size of t, axis by axis, as textureDimensions gives it.
        Frame frame = runner.run("f", {Value::splat(u, 2), Value::splat(u, 2)}).returns.at(0).frame;
        const wgsl::Function& fn = runner.body("f");
        wgsl::ExpressionHandle coord = wgsl::kNoExpression, condition = wgsl::kNoExpression;
        // One pass finds the coordinate argument and the last binary expression, and marks each
        // lane read from d with the axis it stands for. The marks are set by hand because d is a
        // plain argument here, and they must be in place before the condition is refined. The kind
        // is tested before base is used, and base is checked against the size before it indexes.
        for (wgsl::ExpressionHandle e = 0; e < fn.expressions.size(); ++e) {
            const wgsl::Expression& x = fn.expressions[e];
            if (x.kind == wgsl::ExpressionKind::FunctionArgument && x.index == 0) coord = e;
            if (x.kind == wgsl::ExpressionKind::Binary) condition = e;
            if (x.kind == wgsl::ExpressionKind::AccessIndex && x.base < fn.expressions.size() &&
                fn.expressions[x.base].kind == wgsl::ExpressionKind::FunctionArgument && fn.expressions[x.base].index == 1)
                frame.expr_relations.insert_or_assign(e, Relation{relation::ImageDimension{"t", x.index}});
        }
        runner.evaluator().refine_condition(runner.function("f"), frame, condition, true);
        // Looked up on the whole coordinate vector, not on the lane that was compared, since that
        // is where the axes are gathered.
        const Relation* found = frame.expr_relations.find(coord);
        if (!row.mask) {
            EXPECT_TRUE(found == nullptr);
            continue;
        }
        ASSERT_TRUE(found != nullptr);
        EXPECT_EQ(*found, (Relation{relation::InImageAxes{"t", *row.mask}}));
    }
}

// The length is not a constant, so the range of j stays [0, 10]; what is learnt is the array whose
// length bounds j. The arm where the comparison fails gets no root.
TEST(RefineCondition, AnIndexBelowARuntimeArrayLengthIsRootedInThatArray) {
    Runner r("@group(0) @binding(0) var<storage, read> buf: array<f32>;\n"
             "fn f(i: u32) -> f32 {\n    var j = i;\n    let c = j < arrayLength(&buf);\n    return 1.0;\n}\n");
    const Frame frame = r.run("f", {integer(0, 10)}).returns.at(0).frame;
    const wgsl::Function& fn = r.body("f");
    wgsl::ExpressionHandle condition = wgsl::kNoExpression;
    for (wgsl::ExpressionHandle e = 0; e < fn.expressions.size(); ++e)
        if (fn.expressions[e].kind == wgsl::ExpressionKind::Binary) condition = e;
    const Place j{Root{RootKind::Local, 0}, {}};
    // The index is looked up by name, so the test does not depend on how globals are numbered.
    const Root buf{RootKind::Global, r.global_index("buf")};
    Frame accept = frame;
    r.evaluator().refine_condition(r.function("f"), accept, condition, true);
    ASSERT_EQ(accept.place_roots.count(j), 1u);
    EXPECT_EQ(accept.place_roots.at(j), buf);
    EXPECT_TRUE(same_value(accept.locals[0], integer(0, 10)));
    Frame reject = frame;
    r.evaluator().refine_condition(r.function("f"), reject, condition, false);
    EXPECT_TRUE(reject.place_roots.empty());
}

// A comparison read through a pointer parameter narrows the caller's
// variable it points to, so the later loads of the callee see the bound:
// the history count above its cap is no zero divisor, a float tested above
// a constant no longer reaches 0. The caller's variable keeps the callee's
// write, and the other arm keeps the other side.
TEST(RefineCondition, AComparisonThroughAPointerParameterNarrowsThePlaceItPointsTo) {
    // In share the early return takes m up to 4, so the divisor is at least 5 and w / m is at most
    // 10 / 5 = 2. In inverse the tested value is above 4, so 1 / *p stays below 0.25, and the
    // other arm gives -1.
    const std::string source = R"(struct R { w: f32, m: u32 }
fn share(r: ptr<function, R>) -> f32 {
    if ((*r).m <= 4u) {
        return 0.0;
    }
    return (*r).w / f32((*r).m);
}
fn inverse(p: ptr<function, f32>) -> f32 {
    if (*p > 4.0) {
        return 1.0 / *p;
    }
    return -1.0;
}
fn f(w: f32, m: u32) -> f32 {
    var r = R(w, m);
    return share(&r);
}
fn g(x: f32) -> f32 {
    var v = x;
    return inverse(&v);
})";
    // The concrete results over a grid of the arguments (as a GPU computes
    // them) must lie inside the abstract result; the bound, not the exact
    // hull, is what the rule promises (a division widens by an ulp or two).
    struct Case {
        // lo and hi limit how wide the abstract result may be, and the concrete results must all
        // lie inside it, so a result that is too wide fails as well as one that is too narrow.
        std::string name, function;
        std::vector<Value> arguments;
        float lo, hi;
        std::vector<float> concrete;
    };
    std::vector<float> share, inverse;
    // The steps 0.25 and 0.125 are powers of two, so the sums are exact and both loops reach their
    // end values 10 and 100.
    for (std::uint32_t m = 0; m <= 100; ++m)
        for (float w = 0.0f; w <= 10.0f; w += 0.25f) share.push_back(m <= 4u ? 0.0f : w / static_cast<float>(m));
    for (float x = 0.0f; x <= 100.0f; x += 0.125f) inverse.push_back(x > 4.0f ? 1.0f / x : -1.0f);
    const std::vector<Case> cases = {
        {"history count above its cap", "f", {flt(0, 10), integer(0, 100)}, 0.0f, 2.000001f, share},
        {"history count never above it", "f", {flt(0, 10), integer(0, 4)}, 0.0f, 0.0f, {0.0f}},
        {"float above a constant", "g", {flt(0, 100)}, -1.0f, 0.2500001f, inverse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new runner for each case, so the alarms checked below come from that case alone.
        Runner r(source);
        const Value v = r.returned(c.function, c.arguments);
        ASSERT_TRUE(v.as_float()) << v.render();
        EXPECT_TRUE(v.within(c.lo, c.hi)) << v.render();
        for (const float x : c.concrete) EXPECT_TRUE(v.as_float()->lo <= x && x <= v.as_float()->hi) << x;
        // The message is streamed only on failure, when there is at least one alarm, so front() is
        // not called on an empty list.
        EXPECT_TRUE(r.alarms().empty()) << r.alarms().front().detail;
    }
}

// Two covers match when both width and height are the same expressions in the same order, so
// aov_other, with the two swapped, does not match aov_albedo. A stated pair holds in either order,
// and a name equals itself without any invariant.
TEST(RefineCondition, TexturesHaveTheSameDimensionsByNameInvariantOrMatchingCovers) {
    using Invariant = contract::InvariantContract;
    // The program declares no texture, so the answers come from the names and the contract alone.
    Runner r("fn f() {}");
    r.contract().invariants = {
        Invariant{Invariant::DimensionsCover{"aov_albedo", "uniforms.width", "uniforms.height"}},
        Invariant{Invariant::DimensionsCover{"aov_depth", "uniforms.width", "uniforms.height"}},
        Invariant{Invariant::DimensionsCover{"aov_other", "uniforms.height", "uniforms.width"}},
        Invariant{Invariant::SameDimensions{"a", "b"}},
    };
    const Evaluator& e = r.evaluator();
    EXPECT_TRUE(e.same_dimensions("aov_albedo", "aov_depth"));
    EXPECT_TRUE(e.same_dimensions("t", "t"));
    EXPECT_TRUE(e.same_dimensions("b", "a"));
    EXPECT_FALSE(e.same_dimensions("aov_albedo", "aov_other"));
    EXPECT_FALSE(e.same_dimensions("a", "c"));
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::refine_condition_test
