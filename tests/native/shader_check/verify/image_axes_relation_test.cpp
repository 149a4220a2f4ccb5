// A vector built from lanes known to lie inside a texture's axes is a
// coordinate inside that texture on those axes: which facts of a lane name
// a texture, for which axis, and when lanes of different textures spoil it.
#include <gtest/gtest.h>

#include <optional>

#include "run_support.hpp"

namespace qv::shader_check::verify::ir::image_axes_relation_test {
namespace {

using namespace run_support;
using Invariant = contract::InvariantContract;

// Checks how facts about single lanes add up to an InImageAxes mask, in which bit n stands for
// axis n, so 3 means axes 0 and 1. The first test runs a small shader for its frame, enters
// relations on the argument expressions by hand and calls compose_image_axes_relation directly.
// The second enters no facts: a branch condition over contract sizes has to leave the mask on the
// Compose expression in the frame of the arm that built the vector. Contract entries are set on a
// fresh Runner before the run.
constexpr const char* kLanes = R"(fn f(x: u32, y: u32, v: vec2<u32>) -> u32 {
    let a = vec2<u32>(x, y);
    let b = vec3<u32>(v, y);
    return x;
})";

struct Row {
    const char* what;
    // Facts entered on the three arguments of f; an empty one enters nothing, so whatever the run
    // itself left on that argument stays.
    std::optional<Relation> x, y, v;
    bool vector_first;  // compose (v, y) instead of (x, y)
    std::optional<Relation> expected;
};

TEST(ImageAxesRelation, LaneFactsComposeIntoOneTextureMask) {
    using relation::ImageUpperIndex, relation::ImageUpperIndexAxis, relation::InImage, relation::InImageAxes;
    // An unknown lane, or one bounded on the wrong axis, only leaves its bit out, while a lane
    // naming a texture of another size drops the whole result. In the first row lane 0 gives 1 and
    // lane 1 gives 2, together 3. In the last row v gives bit 0 and y on axis 2 gives 4, so the
    // mask is 5; bit 1 of v's own mask 3 is not carried over.
    const Row table[] = {
        {"axis 0 inside, axis 1 at most size - 1", InImageAxes{"T", 1}, ImageUpperIndexAxis{"T", 1}, {}, false,
         InImageAxes{"T", 3}},
        {"the second lane names a texture of other size", InImageAxes{"T", 1}, ImageUpperIndexAxis{"U", 1}, {}, false,
         std::nullopt},
        {"the second lane names a texture of the same size", InImageAxes{"T", 1}, ImageUpperIndexAxis{"S", 1}, {},
         false, InImageAxes{"T", 3}},
        {"an upper index on any axis, second lane unknown", ImageUpperIndex{"T"}, {}, {}, false, InImageAxes{"T", 1}},
        {"the first lane bounded on the wrong axis", ImageUpperIndexAxis{"T", 1}, ImageUpperIndexAxis{"T", 1}, {},
         false, InImageAxes{"T", 2}},
        {"the mask of the first lane lacks its axis", InImageAxes{"T", 2}, {}, {}, false, std::nullopt},
        {"inside the whole image proves no axis of a lane", InImage{"T"}, InImage{"T"}, {}, false, std::nullopt},
        {"nothing known", {}, {}, {}, false, std::nullopt},
        // A leading two-lane vector fills lanes 0 and 1: the scalar after it
        // stands for axis 2, and its axis-1 bound says nothing of lane 1.
        {"a vector first, then a lane bounded on axis 1", {}, ImageUpperIndexAxis{"T", 1}, InImageAxes{"T", 1}, true,
         InImageAxes{"T", 1}},
        {"a vector first, then a lane bounded on axis 2", {}, ImageUpperIndexAxis{"T", 2}, InImageAxes{"T", 3}, true,
         InImageAxes{"T", 5}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        Runner r(kLanes);
        // The shader declares no textures: S, T and U are only names used by the facts. This entry
        // lets a fact about S count for T, and U, which has no entry, counts as another size.
        r.contract().invariants = {Invariant{Invariant::SameDimensions{"S", "T"}}};
        Frame frame = r.run("f", {integer(0, 9), integer(0, 9), Value::splat(integer(0, 9), 2)}).returns.at(0).frame;
        const wgsl::Function& fn = r.body("f");
        wgsl::ExpressionHandle args[3] = {wgsl::kNoExpression, wgsl::kNoExpression, wgsl::kNoExpression};
        // The index of a FunctionArgument is its parameter position, so args ends up ordered x, y,
        // v whatever order the expressions have. Its three slots match the three parameters of f.
        for (wgsl::ExpressionHandle e = 0; e < fn.expressions.size(); ++e)
            if (fn.expressions[e].kind == wgsl::ExpressionKind::FunctionArgument) args[fn.expressions[e].index] = e;
        const std::optional<Relation>* facts[3] = {&row.x, &row.y, &row.v};
        for (int i = 0; i < 3; ++i)
            if (*facts[i]) frame.expr_relations.insert_or_assign(args[i], **facts[i]);
        // y is second in both cases, but it stands for axis 1 after the scalar x and for axis 2
        // after the two-lane v.
        const wgsl::ExpressionHandle components[2] = {row.vector_first ? args[2] : args[0], args[1]};
        EXPECT_EQ(ir::render(r.evaluator().compose_image_axes_relation(r.function("f"), frame, components)),
                  ir::render(row.expected));
    }
}

constexpr const char* kTested = R"(struct P {
    width: u32,
    height: u32,
}
@group(0) @binding(0) var<uniform> params: P;
fn f(x: u32, y: u32) -> u32 {
    if COND {
        let c = vec2<u32>(x, y);
        return c.x;
    }
    return 0u;
})";

struct TestedRow {
    const char* condition;
    bool texture_input;  // the sizes are the texture input's symbols, else a dimensions cover's
    std::optional<std::uint8_t> mask;
};

TEST(ImageAxesRelation, LanesTestedBelowTheContractSizesOfATextureFormItsCoordinate) {
    // x < width means x is at most width - 1, which gives lane 0 its bit; the same test of y
    // against height gives bit 1. Swapped sizes bound each lane on the other's axis and prove
    // nothing. With <= and a width of 16, x may be 16, one past the last texel, so no bit follows.
    const TestedRow table[] = {
        {"x < params.width && y < params.height", true, 3},
        {"x < params.width && y < params.height", false, 3},
        {"y < params.height", true, 2},
        {"y < params.height", false, 2},
        {"x < params.width", false, 1},
        {"x < params.height && y < params.width", true, std::nullopt},
        {"x < params.height && y < params.width", false, std::nullopt},
        {"x <= params.width && y <= params.height", true, std::nullopt},
    };
    for (const TestedRow& row : table) {
        SCOPED_TRACE(std::string(row.condition) + (row.texture_input ? " (texture input)" : " (cover)"));
        std::string source = kTested;
        source.replace(source.find("COND"), 4, row.condition);
        Runner r(source);
        // Two ways for a contract to tie params.width and params.height to axes 0 and 1 of
        // height_tex; the same conditions must give the same masks under both.
        if (row.texture_input) {
            contract::InputContract input{contract::InputContract::Texture{
                contract::RangeContract{"height_tex", 0.0f, 1.0f, false},
                {contract::DimensionContract{contract::DimensionContract::Symbolic{"params.width"}},
                 contract::DimensionContract{contract::DimensionContract::Symbolic{"params.height"}}}}};
            r.contract().inputs = {input};
        } else {
            r.contract().invariants = {Invariant{Invariant::DimensionsCover{"height_tex", "params.width", "params.height"}}};
        }
        const Flow flow = r.run("f", {integer(0, 4096), integer(0, 4096)});
        const wgsl::Function& fn = r.body("f");
        wgsl::ExpressionHandle compose = wgsl::kNoExpression;
        for (wgsl::ExpressionHandle e = 0; e < fn.expressions.size(); ++e)
            if (fn.expressions[e].kind == wgsl::ExpressionKind::Compose) compose = e;
        // The arm where the condition holds is the one that built the vector.
        const Frame* accept = nullptr;
        for (const auto& returned : flow.returns)
            if (returned.frame.values.count(compose)) accept = &returned.frame;
        ASSERT_NE(accept, nullptr);
        const Relation* found = accept->expr_relations.find(compose);
        if (!row.mask) {
            EXPECT_TRUE(found == nullptr);
            // With no relation expected, found is null here, so the row has to end before the
            // dereference below.
            continue;
        }
        ASSERT_TRUE(found != nullptr);
        EXPECT_EQ(*found, (Relation{relation::InImageAxes{"height_tex", *row.mask}}));
    }
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::image_axes_relation_test
