// One full-screen pass of a caller's pipeline into an offscreen texture,
// read back as RGBA8: the captures use it to render a view of the viewer's
// targets without touching the surface. Every object it makes is released
// within the call.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::viewer {

struct OffscreenCompositeRequest {
    const gpu::Device* device = nullptr;
    const gpu::Queue* queue = nullptr;
    gpu::RenderPipeline pipeline;
    gpu::BindGroupLayout layout;
    // Bindings 3, 4 and 5, then binding 0; binding 1 is a nearest clamped
    // sampler and binding 2 a 16-byte uniform of the two words and zeros.
    gpu::TextureView view3;
    gpu::TextureView view4;
    gpu::TextureView view5;
    gpu::TextureView view0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float params[2] = {0.0f, 0.0f};
    // The target's format; its views are in that format only.
    WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
};

// width x height x 4 bytes in RGBA order (BGRA targets swapped), alpha 255.
Result<std::vector<std::uint8_t>> render_view_to_rgba8_ex(const OffscreenCompositeRequest& request);

}  // namespace qv::viewer
