// Lower bounds of magnitudes and norms: the first source that gives one
// wins, from the expression's own facts to the contract's invariants.
#include <gtest/gtest.h>

#include <limits>

#include "run_support.hpp"

namespace qv::shader_check::verify::ir::magnitude_bounds_test {
namespace {

using namespace run_support;
using Invariant = contract::InvariantContract;

constexpr float kNormal = std::numeric_limits<float>::min();

constexpr const char* kSource = R"(struct In {
    normal: vec3<f32>,
    d: f32,
}
var<private> hi: f32;
var<private> lo: f32;
fn f(x: f32, v: vec3<f32>, input: In) -> f32 {
    let gap = hi - lo;
    let n = input.normal;
    return x + input.d + gap;
})";

// The expressions a test asks about, found by their shape.
struct Handles {
    wgsl::ExpressionHandle x = wgsl::kNoExpression, v = wgsl::kNoExpression, normal = wgsl::kNoExpression,
                           d = wgsl::kNoExpression, gap = wgsl::kNoExpression;
};

Handles find_handles(const wgsl::Function& f) {
    Handles h;
    for (wgsl::ExpressionHandle e = 0; e < f.expressions.size(); ++e) {
        const wgsl::Expression& x = f.expressions[e];
        if (x.kind == wgsl::ExpressionKind::FunctionArgument && x.index == 0) h.x = e;
        if (x.kind == wgsl::ExpressionKind::FunctionArgument && x.index == 1) h.v = e;
        if (x.kind == wgsl::ExpressionKind::AccessIndex && x.index == 0) h.normal = e;
        if (x.kind == wgsl::ExpressionKind::AccessIndex && x.index == 1) h.d = e;
        if (x.kind == wgsl::ExpressionKind::Binary && x.binary == wgsl::BinaryOperator::Subtract) h.gap = e;
    }
    return h;
}

struct Probe {
    Runner r{kSource};
    Frame frame;
    Handles h;
    explicit Probe(std::vector<Invariant> invariants) {
        r.contract().invariants = std::move(invariants);
        const Value in = Value::of_composite({Value::splat(flt(1, 1), 3), flt(1, 1)});
        frame = r.run("f", {flt(1, 1), Value::splat(flt(1, 1), 3), in}).returns.at(0).frame;
        h = find_handles(r.body("f"));
    }
    std::optional<float> abs_min(wgsl::ExpressionHandle e) { return r.evaluator().abs_min_for_expr(r.function("f"), frame, e); }
    std::optional<float> norm_min(wgsl::ExpressionHandle e) {
        return r.evaluator().norm_min_for_expr(r.function("f"), frame, e);
    }
};

const Place kX{Root{RootKind::Argument, 0}, {}};
const Place kV{Root{RootKind::Argument, 1}, {}};
const Place kInput{Root{RootKind::Argument, 2}, {}};

TEST(MagnitudeBounds, TheMinimumMagnitudeComesFromTheFirstSourceThatGivesOne) {
    {
        Probe p({Invariant{Invariant::AbsGe{"x", 0.5f}}});
        EXPECT_EQ(p.abs_min(p.h.x), 0.5f);  // the invariant on the name
        p.frame.place_abs_min[kX] = 0.25f;
        EXPECT_EQ(p.abs_min(p.h.x), 0.25f);  // the place's fact comes first
        p.frame.expr_abs_min.insert_or_assign(p.h.x, 0.125f);
        EXPECT_EQ(p.abs_min(p.h.x), 0.125f);  // the expression's own fact before both
    }
    {
        // A bound on the whole argument holds for its member.
        Probe p({});
        EXPECT_EQ(p.abs_min(p.h.d), std::nullopt);
        p.frame.place_abs_min[kInput] = 2.0f;
        EXPECT_EQ(p.abs_min(p.h.d), 2.0f);
    }
    {
        // hi - lo carries their difference; the invariant names them in the other order.
        Probe p({Invariant{Invariant::DifferenceGe{"hi", "lo", 0.000001f}}});
        EXPECT_EQ(p.abs_min(p.h.gap), 0.000001f);
        Probe none({});
        EXPECT_EQ(none.abs_min(none.h.gap), std::nullopt);
    }
}

TEST(MagnitudeBounds, AVectorIsBoundedByItsLanesOnlyWhenEveryLaneIsBounded) {
    Runner r("fn f(a: vec2<f32>, b: vec3<f32>) -> f32 {\n    return a.x + b.x;\n}\n");
    r.contract().invariants = {Invariant{Invariant::AbsGe{"a.x", 0.000001f}}, Invariant{Invariant::AbsGe{"a.y", 0.5f}},
                               Invariant{Invariant::AbsGe{"b.x", 0.000001f}}, Invariant{Invariant::AbsGe{"b.y", 0.000001f}}};
    const Frame frame = r.run("f", {Value::splat(flt(1, 1), 2), Value::splat(flt(1, 1), 3)}).returns.at(0).frame;
    const wgsl::Function& f = r.body("f");
    std::optional<float> a, b;
    for (wgsl::ExpressionHandle e = 0; e < f.expressions.size(); ++e)
        if (f.expressions[e].kind == wgsl::ExpressionKind::FunctionArgument)
            (f.expressions[e].index == 0 ? a : b) = r.evaluator().abs_min_for_expr(r.function("f"), frame, e);
    EXPECT_EQ(a, 0.000001f);
    EXPECT_EQ(b, std::nullopt);  // no bound for b.z
}

TEST(MagnitudeBounds, TheMinimumNormPrefersARecordedNonZeroNormToAnInvariant) {
    Probe p({Invariant{Invariant::NormGe{"v", 0.5f}}, Invariant{Invariant::NormGe{"input.normal", 0.000001f}},
             Invariant{Invariant::DistanceGe{"lo", "hi", 0.25f}}});
    EXPECT_EQ(p.norm_min(p.h.v), 0.5f);
    EXPECT_EQ(p.norm_min(p.h.normal), 0.000001f);
    EXPECT_EQ(p.norm_min(p.h.gap), 0.25f);
    p.frame.place_relations[kV] = Relation{relation::NonZeroNorm{}};
    EXPECT_EQ(p.norm_min(p.h.v), kNormal);
    p.frame.expr_relations.insert_or_assign(p.h.normal, Relation{relation::NonZeroNorm{}});
    EXPECT_EQ(p.norm_min(p.h.normal), kNormal);
    EXPECT_EQ(p.norm_min(p.h.x), std::nullopt);
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::magnitude_bounds_test
