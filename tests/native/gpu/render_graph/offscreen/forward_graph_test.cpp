// The offscreen forward renderer's declared graph: what it declares, what
// the compiled plan holds, and which passes the cache must leave alone.
#include "gpu/render_graph/offscreen/forward_graph.hpp"

#include <gtest/gtest.h>

#include <string>

#include "gpu/render_graph/graph_builder.hpp"

namespace qv::gpu::render_graph::offscreen {
namespace {

// Copies by the view's length, so a zero byte inside the text is kept.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Width and height differ so that swapped sides show up. The flag decides whether the forward pass
// may be cached; external_input_bytes stays at its default, which the declared graph turns into a
// size of 1.
OffscreenForwardGraphInputs forward_inputs(bool reconstructible) {
    OffscreenForwardGraphInputs in;
    in.width = 7;
    in.height = 5;
    in.color_format = WGPUTextureFormat_RGBA32Float;
    in.forward_pipeline_descriptor = {0xAB, 0xCD};
    in.forward_parameters = {1, 2, 3};
    in.forward_pipelines_reconstructible = reconstructible;
    return in;
}

TEST(OffscreenForwardGraph, DeclaresItsFourResourcesInOrder) {
    auto graph = build_offscreen_forward_graph(forward_inputs(false));
    ASSERT_TRUE(graph.ok()) << graph.error().full_text();
    // One row per declared resource. An empty optional is itself an expectation: buffers must have
    // a size and no extent, usage or format, and textures the reverse.
    struct Expected {
        ResourceHandle handle;
        const char* label;
        std::optional<std::uint64_t> size;
        std::optional<Extent3d> extent;
        std::optional<std::uint32_t> usage;
        std::optional<std::uint32_t> format;
        ResourceClass resource_class;
        bool transient;
    };
    const Expected expected[] = {
        {graph->external_inputs, "offscreen.forward.external_inputs", 1, std::nullopt, std::nullopt, std::nullopt,
         ResourceClass::StorageBuffer, false},
        {graph->color, "offscreen.forward.color", std::nullopt, Extent3d{7, 5, 1},
         kCopySrc | kTextureBinding | kRenderAttachment, WGPUTextureFormat_RGBA32Float, ResourceClass::ColorTarget,
         false},
        {graph->depth, "offscreen.forward.depth", std::nullopt, Extent3d{7, 5, 1}, kRenderAttachment,
         WGPUTextureFormat_Depth32Float, ResourceClass::DepthTarget, false},
        // Four 32-bit floats per pixel.
        {graph->readback, "offscreen.forward.readback", 7u * 5u * 16u, std::nullopt, std::nullopt, std::nullopt,
         ResourceClass::StorageBuffer, true},
    };
    ASSERT_EQ(graph->plan.resources.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.label);
        // Handles count up from 0 in declaration order, so the position in the table is also the
        // handle's value. Inserting a resource in the graph shifts those after it.
        EXPECT_EQ(e.handle, ResourceHandle{i});
        const ResourceDesc& d = graph->plan.resources.at(e.handle).desc;
        EXPECT_EQ(d.label, e.label);
        EXPECT_EQ(d.size, e.size);
        // ASSERT, not EXPECT, because the block below dereferences both optionals and looks only
        // at the expected one.
        ASSERT_EQ(d.extent.has_value(), e.extent.has_value());
        if (e.extent) {
            EXPECT_EQ(d.extent->width, e.extent->width);
            EXPECT_EQ(d.extent->height, e.extent->height);
            EXPECT_EQ(d.extent->depth_or_array_layers, e.extent->depth_or_array_layers);
        }
        EXPECT_EQ(d.usage, e.usage);
        EXPECT_EQ(d.format, e.format);
        EXPECT_EQ(d.resource_class, e.resource_class);
        EXPECT_EQ(d.transient, e.transient);
        EXPECT_FALSE(d.aliasable);
    }
    // The forward pass's external inputs take their own length.
    auto in = forward_inputs(false);
    // A given length replaces the size of 1 expected in the table above.
    in.external_input_bytes = 40;
    EXPECT_EQ(build_offscreen_forward_graph(in)->plan.resources.at(ResourceHandle{0}).desc.size, 40u);
}

TEST(OffscreenForwardGraph, ThePassesCarryTheirBytes) {
    auto graph = build_offscreen_forward_graph(forward_inputs(true));
    ASSERT_TRUE(graph.ok());
    const PassDesc& forward = graph->plan.pass_descs.at("offscreen.forward");
    // No pass in this graph writes the external inputs; they are listed as a read so that the
    // forward pass's outside data appears in the plan.
    EXPECT_EQ(forward.reads, (std::vector<ResourceHandle>{graph->external_inputs}));
    EXPECT_EQ(forward.writes, (std::vector<ResourceHandle>{graph->color, graph->depth}));
    EXPECT_EQ(forward.pipeline_descriptor, (std::vector<std::uint8_t>{0xAB, 0xCD}));
    EXPECT_EQ(forward.parameter_bytes, (std::vector<std::uint8_t>{1, 2, 3}));

    const PassDesc& readback = graph->plan.pass_descs.at("offscreen.readback");
    EXPECT_EQ(readback.reads, (std::vector<ResourceHandle>{graph->color}));
    EXPECT_EQ(readback.writes, (std::vector<ResourceHandle>{graph->readback}));
    // The descriptor is a versioned name, a zero byte and the format's name. Appending '\0' as a
    // character keeps it in the std::string; inside a plain literal it would end the text early.
    EXPECT_EQ(readback.pipeline_descriptor, bytes_of(std::string("quarvex.offscreen.readback/v1") + '\0' + "Rgba32Float"));
    // Width 7 and height 5, each as four bytes with the lowest first.
    EXPECT_EQ(readback.parameter_bytes, (std::vector<std::uint8_t>{7, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(readback.cache_disabled_reason, "GPU resource restore is owned by the DIZUVIZUZ scheduler");

    EXPECT_EQ(readback_pipeline_descriptor(WGPUTextureFormat_RGBA16Float),
              bytes_of(std::string("quarvex.offscreen.readback/v1") + '\0' + "Rgba16Float"));
    // Values that fill more than one byte prove the byte order. 70000 is 0x00011170, which gives
    // 0x70, 0x11, 1, 0.
    EXPECT_EQ(readback_parameters(0x01020304, 70000), (std::vector<std::uint8_t>{4, 3, 2, 1, 0x70, 0x11, 1, 0}));
}

// Runs the graph with both kinds of forward pipelines. Only the forward pass's cache reason and
// the report's cache-disabled list may change; order, barriers and metrics must stay the same.
TEST(OffscreenForwardGraph, CompilesToTwoPassesWithTheColourTransitionBetween) {
    struct Case {
        bool reconstructible;
        std::optional<std::string> forward_reason;
        std::vector<std::string> cache_disabled;
    };
    // The readback is listed in both cases because it always carries its own reason. Borrowed
    // pipelines add the forward pass, which sorts ahead of it by label.
    const Case cases[] = {
        {true, std::nullopt, {"offscreen.readback"}},
        {false, std::string(kForwardPipelinesBorrowed), {"offscreen.forward", "offscreen.readback"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reconstructible ? "reconstructible pipelines" : "borrowed pipelines");
        auto graph = build_offscreen_forward_graph(forward_inputs(c.reconstructible));
        ASSERT_TRUE(graph.ok()) << graph.error().full_text();
        const RendererGraphPlan& plan = graph->plan;
        EXPECT_EQ(plan.pass_order, (std::vector<std::string>{"offscreen.forward", "offscreen.readback"}));
        EXPECT_EQ(plan.pass_descs.at("offscreen.forward").cache_disabled_reason, c.forward_reason);

        // One barrier: the colour target goes from attachment to sampled
        // texture before the readback; the forward pass needs none.
        EXPECT_TRUE(plan.barriers_before("offscreen.forward").empty());
        // The entries are pointers, hence the dereference below. Checking the size first keeps
        // index 0 valid.
        const auto before_readback = plan.barriers_before("offscreen.readback");
        ASSERT_EQ(before_readback.size(), 1u);
        EXPECT_EQ(*before_readback[0], (ResourceBarrier{graph->color, plan.pass_handles.at("offscreen.readback"),
                                                        StateKind::Texture, kRenderAttachment, kTextureBinding}));
        EXPECT_EQ(plan.barriers.size(), 1u);

        // The one transient resource is the readback buffer. Nothing is aliased, since none of the
        // four resources is marked aliasable, so no bytes are saved.
        EXPECT_EQ(plan.metrics, (FrameGraphMetrics{.pass_count = 2,
                                                   .resource_count = 4,
                                                   .transient_resource_count = 1,
                                                   .aliased_resource_count = 0,
                                                   .barrier_count = 1,
                                                   .aliased_bytes_saved = 0}));
        // Building the graph also compiles it and publishes the report. It must be read within
        // this iteration, because the next case's build replaces it.
        const RendererGraphReport report = last_graph_report();
        EXPECT_EQ(report.labels, plan.pass_order);
        EXPECT_EQ(report.cache_disabled_passes, c.cache_disabled);
        EXPECT_EQ(report.barrier_count, 1u);
    }
}

// The refusal made while declaring the pass comes out of the graph builder function unchanged,
// naming the pass at fault.
TEST(OffscreenForwardGraph, AForwardPassWithoutPipelineBytesIsRefused) {
    auto in = forward_inputs(false);
    in.forward_pipeline_descriptor.clear();
    auto graph = build_offscreen_forward_graph(in);
    ASSERT_FALSE(graph.ok());
    EXPECT_EQ(graph.error().message(), "framegraph pass \"offscreen.forward\" omitted its pipeline descriptor");
}

}  // namespace
}  // namespace qv::gpu::render_graph::offscreen
