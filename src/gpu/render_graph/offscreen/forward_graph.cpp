/*
 * Declares the resources and the two passes of an offscreen frame, then compiles them into a plan.
 * Resources are added first because the pass setup routines name them by the handles that come
 * back. The colour handle is what links the passes: the forward pass writes it and the readback
 * pass reads it. Small helpers turn the colour format and the frame size into the readback's
 * identifying bytes. An error from adding a pass or from compiling ends the build and goes to the
 * caller.
 */
#include "gpu/render_graph/offscreen/forward_graph.hpp"

#include <algorithm>
#include <string>

#include "gpu/readback/texture_formats.hpp"
#include "gpu/render_graph/graph_builder.hpp"

namespace qv::gpu::render_graph::offscreen {

namespace {

// Shifting fixes the byte order whatever the host's own is: 0x01020304 goes out as 04 03 02 01.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Extent, usage and format stay empty, as they describe textures.
ResourceDesc offscreen_buffer(std::string label, std::uint64_t size, bool transient) {
    ResourceDesc d;
    d.label = std::move(label);
    d.size = size;
    d.transient = transient;
    d.resource_class = ResourceClass::StorageBuffer;
    return d;
}

// Size stays empty here; the extent, with a single layer, takes its place.
ResourceDesc offscreen_texture(std::string label, std::uint32_t width, std::uint32_t height, std::uint32_t usage,
                               WGPUTextureFormat format, ResourceClass resource_class) {
    ResourceDesc d;
    d.label = std::move(label);
    d.extent = Extent3d{width, height, 1};
    d.usage = usage;
    d.format = static_cast<std::uint32_t>(format);
    d.resource_class = resource_class;
    return d;
}

}  // namespace

std::vector<std::uint8_t> readback_pipeline_descriptor(WGPUTextureFormat color_format) {
    std::vector<std::uint8_t> out(kReadbackPipelineDomain.begin(), kReadbackPipelineDomain.end());
    // The zero byte keeps the domain text and the format name from running together.
    out.push_back(0);
    const std::string name = gpu::readback::texture_format_name(color_format);
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

std::vector<std::uint8_t> readback_parameters(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out;
    append_u32(out, width);
    append_u32(out, height);
    return out;
}

Result<OffscreenForwardGraph> build_offscreen_forward_graph(const OffscreenForwardGraphInputs& in) {
    RendererGraphBuilder builder;
    OffscreenForwardGraph graph;
    graph.external_inputs = builder.add_resource(
        offscreen_buffer("offscreen.forward.external_inputs", std::max<std::uint64_t>(1, in.external_input_bytes), false));
    // The colour target carries kTextureBinding because the readback pass reads it; the depth
    // target below has no reader and is declared as an attachment only.
    graph.color = builder.add_resource(offscreen_texture("offscreen.forward.color", in.width, in.height,
                                                         kCopySrc | kTextureBinding | kRenderAttachment,
                                                         in.color_format, ResourceClass::ColorTarget));
    graph.depth = builder.add_resource(offscreen_texture("offscreen.forward.depth", in.width, in.height,
                                                         kRenderAttachment, WGPUTextureFormat_Depth32Float,
                                                         ResourceClass::DepthTarget));
    // Four 32-bit floats per pixel.
    graph.readback = builder.add_resource(offscreen_buffer(
        "offscreen.forward.readback", std::uint64_t{in.width} * in.height * 16, true));

    // The setup routine borrows `graph` and `in`, so the handles it lists must have been assigned
    // above.
    QV_TRY(builder.add_pass(kForwardPass, [&](PassDesc& pass) -> Result<void> {
        pass.reads = {graph.external_inputs};
        pass.writes = {graph.color, graph.depth};
        pass.pipeline_descriptor = in.forward_pipeline_descriptor;
        pass.parameter_bytes = in.forward_parameters;
        // The flag is false by default, so a renderer that doesn't set it gets a forward pass with
        // caching off.
        if (!in.forward_pipelines_reconstructible) pass.cache_disabled_reason = std::string(kForwardPipelinesBorrowed);
        return {};
    }));
    QV_TRY(builder.add_pass(kReadbackPass, [&](PassDesc& pass) -> Result<void> {
        pass.reads = {graph.color};
        pass.writes = {graph.readback};
        // The format goes into the pipeline bytes and the size into the parameter bytes, so a
        // resize alone leaves the pipeline bytes as they were.
        pass.pipeline_descriptor = readback_pipeline_descriptor(in.color_format);
        pass.parameter_bytes = readback_parameters(in.width, in.height);
        pass.cache_disabled_reason = std::string(kReadbackCacheDisabled);
        return {};
    }));
    // compile() can be called on an rvalue only, hence the move; the builder is spent afterwards.
    auto plan = std::move(builder).compile();
    QV_TRY(plan);
    graph.plan = std::move(*plan);
    return graph;
}

}  // namespace qv::gpu::render_graph::offscreen
