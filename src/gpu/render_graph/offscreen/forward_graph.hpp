// The declared render graph of the offscreen forward renderer: the pass
// "offscreen.forward" draws into a colour and a depth target, then
// "offscreen.readback" reads the colour target back as 32-bit floats. A
// renderer supplies its colour format, the forward pass's pipeline and
// parameter bytes and the forward body; the declaration and the readback
// body are shared here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/render_graph/plan.hpp"
#include "gpu/render_graph/types.hpp"

namespace qv::gpu::render_graph::offscreen {

inline constexpr std::string_view kForwardPass = "offscreen.forward";
inline constexpr std::string_view kReadbackPass = "offscreen.readback";
inline constexpr std::string_view kReadbackPipelineDomain = "quarvex.offscreen.readback/v1";
// The readback is never cached: putting GPU resources back is the cache
// scheduler's work, which restores the forward pass's colour target.
inline constexpr std::string_view kReadbackCacheDisabled = "GPU resource restore is owned by the DIZUVIZUZ scheduler";
inline constexpr std::string_view kForwardPipelinesBorrowed =
    "offscreen.forward render-pipeline descriptors are borrowed without reconstructible state";

struct OffscreenForwardGraphInputs {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA32Float;
    // Bytes that identify the forward pass's pipelines and parameters.
    std::vector<std::uint8_t> forward_pipeline_descriptor;
    std::vector<std::uint8_t> forward_parameters;
    // False when the renderer cannot describe its render pipelines again
    // from these bytes: the forward pass is then never cached.
    bool forward_pipelines_reconstructible = false;
    // The byte length of the external inputs the forward pass reads (the
    // resource takes at least 1 byte).
    std::uint64_t external_input_bytes = 0;
};

struct OffscreenForwardGraph {
    RendererGraphPlan plan;
    ResourceHandle external_inputs, color, depth, readback;
};

// "quarvex.offscreen.readback/v1", a 0 byte, then the colour format's name
// ("Rgba32Float").
std::vector<std::uint8_t> readback_pipeline_descriptor(WGPUTextureFormat color_format);

// Width then height, little-endian 32-bit values.
std::vector<std::uint8_t> readback_parameters(std::uint32_t width, std::uint32_t height);

// Declares and compiles the graph: "offscreen.forward" reads the external
// inputs and writes colour and depth, "offscreen.readback" reads the colour
// target (after its one transition from attachment to sampled texture) and
// writes the readback buffer of width x height x 16 bytes.
Result<OffscreenForwardGraph> build_offscreen_forward_graph(const OffscreenForwardGraphInputs& inputs);

}  // namespace qv::gpu::render_graph::offscreen
