// One full-screen pass of a caller's pipeline into an offscreen texture,
// read back as RGBA8: the captures use it to render a view of the viewer's
// targets without touching the surface. Every object it makes is released
// within the call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::viewer {

// Where the request's pieces go in the pipeline's layout. The default is
// the arrangement of this routine's own callers (colour 0, a nearest
// clamped sampler 1, the uniform 2, the three views 3 to 5); a pipeline of
// another layout names its own, without a sampler when it has none.
struct OffscreenBindings {
    std::uint32_t colour = 0;
    std::optional<std::uint32_t> sampler = 1;
    std::uint32_t params = 2;
    std::array<std::uint32_t, 3> views = {3, 4, 5};  // of view3, view4, view5
};

struct OffscreenCompositeRequest {
    const gpu::Device* device = nullptr;
    const gpu::Queue* queue = nullptr;
    gpu::RenderPipeline pipeline;
    gpu::BindGroupLayout layout;
    // Bindings 3, 4 and 5, then binding 0; binding 1 is a nearest clamped
    // sampler and binding 2 a 16-byte uniform of the two words and zeros
    // (other numbers when `bindings` says so).
    gpu::TextureView view3;
    gpu::TextureView view4;
    gpu::TextureView view5;
    gpu::TextureView view0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float params[2] = {0.0f, 0.0f};
    OffscreenBindings bindings;
    // The target's format; its views are in that format only.
    WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
};

// width x height x 4 bytes in RGBA order (BGRA targets swapped), alpha 255.
Result<std::vector<std::uint8_t>> render_view_to_rgba8_ex(const OffscreenCompositeRequest& request);

}  // namespace qv::viewer
