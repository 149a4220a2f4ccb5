// The viewer's composite (sky or scene by view depth, fog laid over) and
// the depth-only pipeline that draws its mesh into one cascade of the sun's
// shadow map, with that pipeline's 128-byte camera buffer.
#pragma once

#include <optional>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/core/offscreen_view.hpp"

namespace qv::viewer {

// The WGSL `CompParams` block. The second word is free (the verification
// captures put their composite mode there); the third, set by the frame
// while the sky is on, lets the sky through where no geometry was drawn.
struct CompParams {
    float far_plane = 0.0f;
    float pad0 = 0.0f;
    float sky_where_empty = 0.0f;
    float pad2 = 0.0f;
};
static_assert(sizeof(CompParams) == 16);

// The WGSL `ViewerShadowUniforms` block.
struct ViewerShadowUniforms {
    foundation::math::Mat4 light_view_proj = foundation::math::Mat4::identity();
    foundation::math::Mat4 object_model = foundation::math::Mat4::identity();
};
static_assert(sizeof(ViewerShadowUniforms) == 128);
// Every cascade has a block of its own in the depth camera buffer, so that
// the cascade passes of one frame each see their own matrix (one rewritten
// buffer would show every pass the last write).
inline constexpr std::uint32_t kShadowCascadeSlots = 4;
inline constexpr std::uint64_t kShadowSlotStride = 256;  // the uniform offset alignment

struct CompositePipeline {
    gpu::BindGroupLayout layout;  // "viewer.comp.bgl": sky, depth, fog, params, colour
    std::optional<gpu::RenderPipeline> pipeline;  // "viewer.comp.pipeline"
};

// The composite's layout as the offscreen render fills it: the colour
// source at 4, `CompParams` at 3 (the far plane in its first word), the sky,
// depth and fog views at 0, 1 and 2, and no sampler.
inline constexpr OffscreenBindings kCompositeOffscreenBindings{4, std::nullopt, 3, {0, 1, 2}};

struct ShadowDepthPipeline {
    gpu::BindGroupLayout layout;  // "viewer.csm.depth.bgl"
    std::optional<gpu::RenderPipeline> pipeline;  // "viewer.csm.depth.pipeline"
    gpu::resources::TrackedBuffer camera;  // "viewer.csm.depth.camera", one ViewerShadowUniforms per cascade slot
};

// Layout, shader, pipeline layout, pipeline; a refused pipeline is recorded
// and left out.
Result<CompositePipeline> create_composite_pipeline(const gpu::Device& device, WGPUTextureFormat surface_format);
// Shader, layout, pipeline layout, pipeline, then the camera buffer, whose
// failure is the one error.
Result<ShadowDepthPipeline> create_shadow_depth_pipeline(const gpu::Device& device);

}  // namespace qv::viewer
