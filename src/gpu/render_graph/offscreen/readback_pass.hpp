// The body of "offscreen.readback": the colour target read back as four
// 32-bit floats per pixel. It relies on the colour target's compiled
// transition from render attachment to sampled texture; a barrier list
// without it means the plan does not order the readback after the draw, and
// the body refuses before touching the GPU.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/render_graph/plan.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::gpu::render_graph::offscreen {

inline constexpr const char* kLostColorTransition = "offscreen readback lost its compiled color transition";

struct OffscreenColorTarget {
    const gpu::resources::TrackedTexture* texture = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    WGPUTextureFormat format = WGPUTextureFormat_RGBA32Float;  // Rgba16Float or Rgba32Float
};

// Refuses an empty barrier list (Render error "offscreen readback lost its
// compiled color transition"); otherwise reads the target back (half floats
// widened), width x height x 4 values, rows top to bottom.
Result<std::vector<float>> read_offscreen_color(const gpu::Device& device, const gpu::Queue& queue,
                                                const OffscreenColorTarget& target,
                                                const std::vector<const ResourceBarrier*>& barriers);

// Announces "offscreen.readback" to the plan (it must be the next compiled
// pass) and runs read_offscreen_color with its barriers.
Result<std::vector<float>> execute_offscreen_readback(RendererGraphPlan& plan, const gpu::Device& device,
                                                      const gpu::Queue& queue, const OffscreenColorTarget& target);

}  // namespace qv::gpu::render_graph::offscreen
