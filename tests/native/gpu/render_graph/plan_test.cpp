/*
 * Checks that a compiled plan is a strict script for the frame. A cursor starts at the first pass;
 * announcing a pass moves it only if the label is the next one, and running a pass with its
 * barriers makes the same check before calling the body. Finishing consumes the plan and succeeds
 * only when the cursor has reached the end.
 */
#include "gpu/render_graph/plan.hpp"

#include <gtest/gtest.h>

#include "gpu/render_graph/graph_helpers.hpp"

namespace qv::gpu::render_graph {
namespace {

using testing::pass;
using testing::texture;

// One colour target written and then read, so the second pass has exactly one barrier and the
// first has none. value() relies on the compile having succeeded.
RendererGraphPlan two_pass_plan() {
    RendererGraphBuilder b;
    auto color = texture(b, "terrain.forward.beauty", ResourceClass::ColorTarget);
    EXPECT_TRUE(pass(b, "terrain.prepare", {}, {color}).ok());
    EXPECT_TRUE(pass(b, "terrain.shadow", {color}, {}).ok());
    return std::move(b).compile().value();
}

TEST(PlanExecution, PassesMustAnnounceThemselvesInCompiledOrder) {
    auto plan = two_pass_plan();
    auto wrong = plan.advance("terrain.shadow");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message(),
              "renderer pass order mismatch: expected \"terrain.prepare\", got \"terrain.shadow\"");
    // A refused announcement leaves the cursor where it was, so the right pass can still follow.
    EXPECT_EQ(plan.cursor, 0u);
    ASSERT_TRUE(plan.advance("terrain.prepare").ok());
    ASSERT_TRUE(plan.advance("terrain.shadow").ok());
    auto extra = plan.advance("terrain.extra");
    ASSERT_FALSE(extra.ok());
    EXPECT_EQ(extra.error().message(), "renderer executed undeclared pass \"terrain.extra\" after graph completion");
    // The undeclared pass was refused without effect, so the plan still counts as complete.
    EXPECT_TRUE(std::move(plan).finish().ok());
}

TEST(PlanExecution, FinishingEarlyNamesHowFarItGot) {
    auto plan = two_pass_plan();
    ASSERT_TRUE(plan.advance("terrain.prepare").ok());
    auto early = std::move(plan).finish();
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().message(), "renderer stopped after 1 of 2 compiled passes");
    EXPECT_TRUE(RendererGraphPlan().finish().ok()) << "an empty plan finishes at once";
}

TEST(PlanExecution, ExecuteWithBarriersHandsThePassItsTransitions) {
    auto plan = two_pass_plan();
    // Cloned before any pass runs; the original then moves on, and the last check shows that the
    // two do not share a cursor.
    auto copy = plan.clone();
    EXPECT_TRUE(plan.barriers_before("terrain.prepare").empty());
    // An unknown label gives an empty list, not an error.
    EXPECT_TRUE(plan.barriers_before("unknown").empty());
    auto first = plan.execute_with_barriers("terrain.prepare", [](const auto& barriers) -> Result<int> {
        return static_cast<int>(barriers.size());
    });
    EXPECT_EQ(first.value(), 0);
    auto second = plan.execute_with_barriers("terrain.shadow", [](const auto& barriers) -> Result<int> {
        EXPECT_EQ(barriers.at(0)->from, kRenderAttachment);
        return static_cast<int>(barriers.size());
    });
    EXPECT_EQ(second.value(), 1);
    bool ran = false;
    // Both passes have run, so a repeat of "terrain.shadow" is past the end.
    auto refused = plan.execute_with_barriers("terrain.shadow", [&](const auto&) -> Result<int> {
        ran = true;
        return 0;
    });
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(ran) << "a refused pass never runs its body";
    EXPECT_EQ(copy.cursor, 0u) << "a clone keeps its own cursor";
}

}  // namespace
}  // namespace qv::gpu::render_graph
