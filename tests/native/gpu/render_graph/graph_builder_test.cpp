/*
 * Checks what RendererGraphBuilder accepts and what compiling makes of the declarations: pass
 * order, barriers, shared memory and the published report. Resources are usually added first,
 * because passes name them by handle; passes then list reads and writes, and compile consumes the
 * builder and gives a plan or an error. Several tests pick labels that sort against the data flow,
 * so ordering by label alone would fail them. The last report lives outside builder and plan, so a
 * test must read it before another successful compile replaces it.
 */
#include "gpu/render_graph/graph_builder.hpp"

#include <gtest/gtest.h>

#include "gpu/render_graph/graph_helpers.hpp"

namespace qv::gpu::render_graph {
namespace {

using testing::pass;
using testing::texture;
using Order = std::vector<std::string>;

// Consumes the builder. A failed compile is recorded here with its error text and then yields an
// empty order, so the caller's comparison normally fails too instead of reading a missing plan.
// EXPECT is needed because gtest's ASSERT macros return void and cannot be used in a function that
// returns a value.
Order order_of(RendererGraphBuilder&& b) {
    auto plan = std::move(b).compile();
    EXPECT_TRUE(plan.ok()) << plan.error().display();
    return plan.ok() ? plan->pass_order : Order{};
}

TEST(GraphCompile, AnEmptyGraphPublishesAnEmptyReport) {
    auto plan = RendererGraphBuilder().compile();
    ASSERT_TRUE(plan.ok());
    EXPECT_TRUE(plan->pass_order.empty());
    EXPECT_EQ(plan->metrics, FrameGraphMetrics{});
    EXPECT_TRUE(last_graph_report().labels.empty());
}

// With no shared resources the label alone decides, whatever the declaration order. Labels compare
// as plain strings, so "a" comes before its extension "a.b", and both come before "b".
TEST(GraphCompile, IndependentPassesRunInLabelOrder) {
    RendererGraphBuilder b;
    ASSERT_TRUE(pass(b, "b", {}, {}).ok());
    ASSERT_TRUE(pass(b, "a", {}, {}).ok());
    ASSERT_TRUE(pass(b, "a.b", {}, {}).ok());
    EXPECT_EQ(order_of(std::move(b)), (Order{"a", "a.b", "b"}));
}

// The reader is declared before the only writer and still runs after it. "a.other" touches no
// resource, so its label puts it first.
TEST(GraphCompile, ReadersFollowTheirWriters) {
    RendererGraphBuilder b;
    auto made = texture(b, "made");
    ASSERT_TRUE(pass(b, "z.draw", {made}, {}).ok());
    ASSERT_TRUE(pass(b, "y.make", {}, {made}).ok());
    ASSERT_TRUE(pass(b, "a.other", {}, {}).ok());
    EXPECT_EQ(order_of(std::move(b)), (Order{"a.other", "y.make", "z.draw"}));
}

// By label the order would be exactly reversed. "y.read" must stay between the two writes: after
// "z.first" to have its data, before "x.second" so that the data is not yet replaced. "w.read"
// then sees the second write.
TEST(GraphCompile, WritesAreOrderedByDataFlowNotByLabel) {
    // Declaration order is program order: "b.second" overwrites what "a.first"
    // wrote, and "m.read" must see the first write, before it is overwritten.
    RendererGraphBuilder b;
    auto r = texture(b, "r");
    ASSERT_TRUE(pass(b, "z.first", {}, {r}).ok());
    ASSERT_TRUE(pass(b, "y.read", {r}, {}).ok());
    ASSERT_TRUE(pass(b, "x.second", {}, {r}).ok());
    ASSERT_TRUE(pass(b, "w.read", {r}, {}).ok());
    EXPECT_EQ(order_of(std::move(b)), (Order{"z.first", "y.read", "x.second", "w.read"}));
}

// With no reader between them, the later declaration has to win the final contents of r, so "z"
// stays ahead of "a" against label order.
TEST(GraphCompile, TwoWritersWithoutReadsKeepDeclarationOrder) {
    RendererGraphBuilder b;
    auto r = texture(b, "r");
    ASSERT_TRUE(pass(b, "z", {}, {r}).ok());
    ASSERT_TRUE(pass(b, "a", {}, {r}).ok());
    EXPECT_EQ(order_of(std::move(b)), (Order{"z", "a"}));
}

// Both passes read and write r, and compile reports a cycle; it does not fall back on declaration
// order to break the tie.
TEST(GraphCompile, PassesThatEachReadAndWriteOneResourceAreACycle) {
    {
        // Publishes a known report first, so that the last check can tell an untouched report from
        // one that the failed compile cleared.
        RendererGraphBuilder first;
        ASSERT_TRUE(pass(first, "kept", {}, {}).ok());
        ASSERT_TRUE(std::move(first).compile().ok());
    }
    RendererGraphBuilder b;
    auto r = texture(b, "r");
    ASSERT_TRUE(pass(b, "a", {r}, {r}).ok());
    ASSERT_TRUE(pass(b, "b", {r}, {r}).ok());
    auto plan = std::move(b).compile();
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error().display(), "Render error: Circular dependency in framegraph");
    EXPECT_EQ(last_graph_report().labels, Order{"kept"}) << "a failed compilation keeps the previous report";
}

TEST(GraphCompile, UndeclaredHandlesLinkPassesButMakeNoBarriers) {
    RendererGraphBuilder b;
    // This handle was made by hand, not returned by add_resource. It still orders maker before
    // user, but there is no descriptor behind it, and the plan holds no barrier for it.
    const ResourceHandle ghost{7};
    ASSERT_TRUE(pass(b, "z.make", {}, {ghost}).ok());
    ASSERT_TRUE(pass(b, "a.use", {ghost}, {}).ok());
    auto plan = std::move(b).compile();
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->pass_order, (Order{"z.make", "a.use"}));
    EXPECT_TRUE(plan->barriers.empty());
}

// Each refusal returns an error and leaves the builder usable, so one builder serves the whole
// test.
TEST(GraphDeclare, RefusalsUseUpTheHandleAndNameThePass) {
    RendererGraphBuilder b;
    auto empty_descriptor = b.add_pass("terrain.prepare", [](PassDesc&) -> Result<void> { return {}; });
    ASSERT_FALSE(empty_descriptor.ok());
    EXPECT_EQ(empty_descriptor.error().message(), "framegraph pass \"terrain.prepare\" omitted its pipeline descriptor");
    auto blank_reason = b.add_pass("p", [](PassDesc& d) -> Result<void> {
        d.pipeline_descriptor = {1};
        // Only blanks and a tab: a reason made of white space counts as empty.
        d.cache_disabled_reason = " \t ";
        return {};
    });
    ASSERT_FALSE(blank_reason.ok());
    EXPECT_EQ(blank_reason.error().message(), "framegraph pass \"p\" has an empty cache-disabled reason");
    // The label is free again because the first attempt with it was refused. The id is 2 because
    // the two refused passes already took 0 and 1.
    auto ok = pass(b, "terrain.prepare", {}, {});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->id, 2u);
    auto duplicate = pass(b, "terrain.prepare", {}, {});
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.error().message(), "duplicate framegraph pass label \"terrain.prepare\"");
    // An error from the set-up callback comes back with its own kind, here an upload error, not
    // rewrapped as a render error.
    auto failing_setup = b.add_pass("s", [](PassDesc&) -> Result<void> {
        return unexpected(Error::upload("set-up failed"));
    });
    EXPECT_EQ(failing_setup.error().display(), "Upload error: set-up failed");
}

// Both resources are written by one pass and read by the next, yet only the colour target changes
// usage, from attachment to sampled texture. The storage buffer adds no barrier, and the reader's
// own handle marks where the transition belongs.
TEST(GraphBarriers, ColorTargetWrittenThenReadGetsOneTransition) {
    RendererGraphBuilder b;
    auto color = texture(b, "color", ResourceClass::ColorTarget);
    auto storage = texture(b, "storage", ResourceClass::StorageBuffer);
    ASSERT_TRUE(pass(b, "a.write", {storage}, {color, storage}).ok());
    auto reader = pass(b, "b.read", {color, storage}, {});
    ASSERT_TRUE(reader.ok());
    auto plan = std::move(b).compile();
    ASSERT_TRUE(plan.ok());
    ASSERT_EQ(plan->barriers.size(), 1u);
    EXPECT_EQ(plan->barriers[0], (ResourceBarrier{color, *reader, StateKind::Texture, kRenderAttachment, kTextureBinding}));
    EXPECT_EQ(plan->metrics.barrier_count, 1u);
}

// "a.rw" names the colour target once as a read and once as a write, and each entry adds a
// barrier. Barrier 0 takes the target from attachment to texture for "b.read"; barriers 1 and 2
// both take it back to attachment for "a.rw". Duplicates are kept, so the count is 3, not 2.
TEST(GraphBarriers, AnEntryListedTwiceGivesTwoEqualBarriers) {
    RendererGraphBuilder b;
    auto color = texture(b, "color", ResourceClass::ColorTarget);
    ASSERT_TRUE(pass(b, "c.write", {}, {color}).ok());
    ASSERT_TRUE(pass(b, "b.read", {color}, {}).ok());
    ASSERT_TRUE(pass(b, "a.rw", {color}, {color}).ok());
    auto plan = std::move(b).compile();
    ASSERT_TRUE(plan.ok()) << plan.error().display();
    EXPECT_EQ(plan->pass_order, (std::vector<std::string>{"c.write", "b.read", "a.rw"}));
    ASSERT_EQ(plan->barriers.size(), 3u);
    EXPECT_EQ(plan->barriers[1], plan->barriers[2]);
    EXPECT_EQ(plan->barriers[1].from, kTextureBinding);
    EXPECT_EQ(plan->barriers[1].to, kRenderAttachment);
}

// "first" is used only in p0 and "second" only from p1 to p2, so their lifetimes do not overlap
// and the second can take over the first's memory.
TEST(GraphAliasing, DisjointTransientResourcesShareMemoryInSixtyFourBits) {
    RendererGraphBuilder b;
    auto make = [&](const char* label, std::uint32_t side) {
        ResourceDesc d;
        d.label = label;
        d.extent = Extent3d{side, side, 1};
        d.resource_class = ResourceClass::ColorTarget;
        d.aliasable = d.transient = true;
        return b.add_resource(d);
    };
    auto first = make("first", 256);
    auto second = make("second", 65536);  // 16 GiB estimated: beyond 32 bits
    ASSERT_TRUE(pass(b, "p0", {}, {first}).ok());
    ASSERT_TRUE(pass(b, "p1", {}, {second}).ok());
    ASSERT_TRUE(pass(b, "p2", {second}, {}).ok());
    auto plan = std::move(b).compile();
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->resources.at(second).alias_of, first);
    EXPECT_EQ(plan->metrics.aliased_resource_count, 1u);
    // The saving is the full estimate of the aliased resource: 65536 x 65536 x 4 = 17179869184
    // bytes, or 2^34. In 32-bit arithmetic that product would wrap to 0.
    EXPECT_EQ(plan->metrics.aliased_bytes_saved, 65536ull * 65536ull * 4ull);
    EXPECT_EQ(plan->metrics.transient_resource_count, 2u);
}

// The report uses two orders: labels follow the compiled pass order, while the cache-disabled list
// is sorted by label. "z.first" writes what "a.second" reads, which makes the two lists differ.
TEST(GraphReport, CacheDisabledPassesAreListedByLabel) {
    RendererGraphBuilder b;
    auto r = texture(b, "r");
    ASSERT_TRUE(b.add_pass("z.first", [&](PassDesc& d) -> Result<void> {
                     d.pipeline_descriptor = {1};
                     d.writes = {r};
                     d.cache_disabled_reason = " x ";
                     return {};
                 }).ok());
    ASSERT_TRUE(b.add_pass("a.second", [&](PassDesc& d) -> Result<void> {
                     d.pipeline_descriptor = {1};
                     d.reads = {r};
                     d.cache_disabled_reason = "y";
                     return {};
                 }).ok());
    auto plan = std::move(b).compile();
    ASSERT_TRUE(plan.ok());
    const auto report = last_graph_report();
    EXPECT_EQ(report.labels, (Order{"z.first", "a.second"}));
    EXPECT_EQ(report.cache_disabled_passes, (Order{"a.second", "z.first"}));
    // The reason is kept exactly as given, outer spaces included; blanks matter only when nothing
    // else is there.
    EXPECT_EQ(plan->pass_descs.at("z.first").cache_disabled_reason, " x ");
}

}  // namespace
}  // namespace qv::gpu::render_graph
