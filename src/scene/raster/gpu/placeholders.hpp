// What the terrain samples until real inputs exist: a small height field, a
// cloud shadow that shades nothing and a reflection that is switched off.
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "scene/terrain_pipeline/terrain_pipeline.hpp"

namespace qv::scene {

struct HeightBinding {
    gpu::TextureView view;
    gpu::Sampler sampler;
};

// "scene-dummy-height": 2 x 2 heights 0, 0.25 / 0.5, 0.75. Its booking ends
// here; the view keeps the texture alive.
Result<HeightBinding> create_dummy_height_texture(const gpu::Device& device, const gpu::Queue& queue);

// "scene-height-sampler": clamped, nearest filtering.
Result<gpu::Sampler> create_height_sampler(const gpu::Device& device);

// A 1 x 1 cloud shadow of 1.0 (full sun) on the pipeline's cloud-shadow
// layout, labelled "zk.Terrain.bg.cloud_shadows".
Result<gpu::BindGroup> create_dummy_cloud_shadow_bind_group(const scene::terrain_pipeline::TerrainPipeline& pipeline,
                                                            const gpu::Device& device, const gpu::Queue& queue);

// The reflection group with reflections off (a zeroed parameter block), for
// the full program until the reflection family binds its own.
Result<gpu::BindGroup> create_reflection_off_bind_group(const scene::terrain_pipeline::TerrainPipeline& pipeline,
                                                        const gpu::Device& device);

}  // namespace qv::scene
