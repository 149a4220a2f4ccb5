// The GPU objects of the terrain scene's PBR path: the pipeline with its
// uniform block and per-frame bind group, the cascaded sun shadows with
// their depth-only terrain pass, and the denoise pass objects.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/shadows/gpu/blur_pass.hpp"
#include "render/shadows/gpu/csm_renderer.hpp"
#include "render/shadows/gpu/moment_generation.hpp"

namespace qv::viewer::terrain {

// The a-trous denoise pass: created when the configuration asks for it and
// kept, but no frame dispatches it. Its working textures start absent.
struct TerrainDenoisePass {
    gpu::Device device;
    gpu::BindGroupLayout layout;  // "denoise_bgl"
    gpu::ComputePipeline pipeline;  // "denoise_pipeline"
    std::optional<gpu::resources::TrackedTexture> ping;
    std::optional<gpu::resources::TrackedTexture> pong;
};

struct TerrainShadowObjects {
    std::optional<render::shadows::CsmRenderer> renderer;
    std::optional<render::shadows::MomentGenerationPass> moment_pass;
    std::optional<render::shadows::ShadowBlurPass> blur_pass;
    std::optional<gpu::resources::TrackedBuffer> csm_uniforms;  // "terrain_viewer.csm_uniforms", 864 bytes
    gpu::BindGroupLayout depth_layout;                     // "terrain_viewer.shadow_depth.bind_group_layout"
    gpu::RenderPipeline depth_pipeline;                    // "terrain_viewer.shadow_depth.pipeline"
    std::vector<gpu::resources::TrackedBuffer> pass_uniforms;   // "terrain_viewer.shadow_uniforms_{i}"
    std::vector<gpu::BindGroup> bind_groups;               // "terrain_viewer.shadow_bind_group_{i}"
    std::uint64_t renderers_created = 0;                   // counts rebuilds
};

struct TerrainPbrObjects {
    gpu::BindGroupLayout layout;  // "terrain_viewer_pbr.bind_group_layout"
    gpu::RenderPipeline pipeline;  // "terrain_viewer_pbr.pipeline"
    std::optional<gpu::resources::TrackedBuffer> uniform_buffer;  // "terrain_viewer_pbr.uniform_buffer", 256 bytes
    gpu::Sampler sampler;     // "terrain_viewer_pbr.sampler"
    gpu::BindGroup bind_group;  // "terrain_viewer_pbr.bind_group", this frame's
    TerrainShadowObjects shadows;
    std::optional<TerrainDenoisePass> denoise;
    // The main pass of this frame draws with the PBR pipeline.
    bool draw_pbr = false;
};

}  // namespace qv::viewer::terrain
