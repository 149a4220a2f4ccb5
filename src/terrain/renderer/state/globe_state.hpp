// The globe background the scene keeps: its layout, uniforms, the Earth
// texture (1 x 1 until a caller sets one), its sampler, the group and the
// pipeline made at the first frame that draws it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain_renderer {

struct GlobePipelineKey {
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    std::uint32_t sample_count = 0;
    bool operator==(const GlobePipelineKey&) const = default;
};

struct GlobeResources {
    gpu::BindGroupLayout layout;
    SharedBuffer uniforms;
    ViewedTexture earth;
    gpu::Sampler earth_sampler;
    gpu::BindGroup bind_group;
    // Set once a caller's texture replaced the 1 x 1 default: the shader
    // then samples it instead of the flat colour.
    bool earth_texture_set = false;
    // Guards the pipeline and its key.
    std::mutex pipeline_mutex;
    std::optional<gpu::RenderPipeline> pipeline;
    GlobePipelineKey pipeline_key;
    bool coverage_pending = false;
};

}  // namespace qv::terrain_renderer
