// What the terrain's shadow pass keeps for the scene's life: the cascaded
// shadow renderer and what it keeps between frames beside it, the fully
// lit stand-in, and the caster's layout and depth pipelines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

#include "render/shadows/gpu/blur_pass.hpp"
#include "render/shadows/technique.hpp"
#include "render/shadows/gpu/csm_renderer.hpp"
#include "render/shadows/gpu/moment_generation.hpp"

namespace qv::terrain::renderer {

// What the shadow pass keeps between frames beside the scene's CsmRenderer.
struct TerrainShadowState {
    // The configuration the atlas was built from (the scene's, until the first rebuild).
    std::optional<render::shadows::CsmConfig> config;
    std::optional<render::shadows::MomentGenerationPass> moment_pass;
    std::optional<render::shadows::ShadowBlurPass> blur_pass;
    render::shadows::ShadowTechnique technique = render::shadows::ShadowTechnique::PCF;
    float pcss_light_radius = 0.0f;
};

// Stand-ins for shadows: a block without cascades (fully lit), a 1 x 1
// cleared depth array, a moment texture and their samplers and group.
struct NoopShadow {
    gpu::resources::TrackedBuffer uniforms;
    gpu::resources::TrackedTexture maps;
    gpu::TextureView maps_view;
    gpu::Sampler sampler;
    gpu::resources::TrackedTexture moments;
    gpu::TextureView moments_view;
    gpu::Sampler moment_sampler;
    gpu::BindGroup bind_group;
};

// Depth the pass cache restored into the scene's shadow maps but that is
// not written into them yet: a frame whose forward pass was restored too
// reads none of it. Whatever reads the maps first writes it (`write`);
// a pass that draws over every layer it covers drops it.
struct DeferredShadowDepth {
    std::shared_ptr<const gpu::resources::TrackedTexture> target;
    std::uint32_t layers = 0;
    std::function<Result<void>()> write;
};

// Everything the shadow pass keeps for the scene's life.
struct ShadowResources {
    std::optional<NoopShadow> noop;
    std::optional<render::shadows::CsmRenderer> csm;
    // What csm's cascade layers hold: the caster depth drawn from these
    // inputs (shadow_caster_inputs) by a submitted frame. None while anything
    // else wrote the layers last (a restored frame, a new atlas) or the frame
    // that drew them was not submitted.
    std::optional<std::vector<std::uint8_t>> drawn_caster_inputs;
    gpu::BindGroupLayout depth_layout;
    // The caster pipeline for the mesh grid, made when first needed.
    std::optional<gpu::RenderPipeline> depth_pipeline;
    // The caster grid's indices (shadow_grid_indices), made when first drawn.
    std::optional<gpu::resources::TrackedBuffer> grid_indices;
    // The caster pipeline for clipmap geometry, made when first needed.
    std::optional<gpu::RenderPipeline> clipmap_depth_pipeline;
    std::uint32_t debug_mode = 0;
    // What the pass keeps between frames beside `csm`.
    TerrainShadowState state;
    // Restored depth not yet in `csm`'s maps (deferred_depth.hpp).
    std::optional<DeferredShadowDepth> deferred_depth;
};

}  // namespace qv::terrain::renderer
