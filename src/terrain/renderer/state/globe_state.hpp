// The globe background placeholder the scene keeps: its layout, uniforms,
// a 1 x 1 earth texture, its sampler and the group.
#pragma once

#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain_renderer {

struct GlobeResources {
    gpu::BindGroupLayout layout;
    SharedBuffer uniforms;
    ViewedTexture earth;
    gpu::Sampler earth_sampler;
    gpu::BindGroup bind_group;
    bool coverage_pending = false;
};

}  // namespace qv::terrain_renderer
