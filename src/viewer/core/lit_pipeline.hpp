// The GPU objects of the viewer's lit compute pass: its layout (the
// G-buffer normal, albedo and depth, the output, the environment cube and
// sampler, the lighting uniform and the view-rotation uniform), the pipeline,
// both uniforms and the black stand-in environment used until one is
// loaded. The output target is one of the viewport targets.
#pragma once

#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "viewer/core/lighting_state.hpp"

namespace qv::viewer {

struct LitResources {
    gpu::BindGroupLayout layout;                 // "viewer.lit.bgl"
    std::optional<gpu::ComputePipeline> pipeline;  // "viewer.lit.pipeline", entry "cs_main"
    gpu::resources::TrackedBuffer uniform;            // "viewer.lit.uniform", LitParams
    gpu::resources::TrackedBuffer view_rotation;      // "viewer.lit.view_rotation", LitViewRotation
    gpu::resources::TrackedTexture dummy_env;         // "viewer.lit.dummy.env": 1 x 1 x 6, never written
    gpu::TextureView dummy_env_view;             // cube view of it
    gpu::Sampler dummy_env_sampler;
};

// The environment sampler of the lit pass and of loaded environments:
// clamped, linear everywhere, LOD 0 to 32.
gpu::SamplerSpec environment_sampler_spec(std::string label);

// Layout, shader, pipeline (a refusal recorded and left out), the version
// line on standard output, the uniforms with their first contents, the
// stand-in environment. A failed buffer or texture is the error.
Result<LitResources> create_lit_resources(const gpu::Device& device);

}  // namespace qv::viewer
