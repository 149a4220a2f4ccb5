// The GPU form of a terrain material set: its albedo texture array (one
// layer per material layer, at most four, Rgba8UnormSrgb with a full mip
// chain made on the CPU), a 2D-array view, a repeating sampler and the
// normalised centre height of each layer. It is built once per set and
// shared by every renderer that draws with the set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "render/material/material_set.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::material {

struct GpuMaterialSet {
    gpu::resources::TrackedTexture texture;  // "terrain.materials.albedo"
    gpu::TextureView view;              // every mip and layer
    gpu::Sampler sampler;
    std::array<float, 4> layer_centers{0, 0, 0, 0};
    std::uint32_t layer_count = 1;
    // Every texel of every level of each layer is one colour (the layer has
    // no image, or an image of one colour), so a renderer can read that
    // colour once instead of filtering the array.
    bool every_layer_flat = false;
};

// The set's GPU form: built with this device and queue by the first request
// that succeeds, then returned as is by every later one (other requests wait
// while one builds). A layer image that fails to load is no failure: the
// layer gets its flat base colour. Creating the GPU objects (the texture
// array, its view and sampler) is the only step that can fail; nothing is
// kept then, and the next request tries again.
Result<std::shared_ptr<const GpuMaterialSet>> gpu_material_set(const MaterialSet& set,
                                                                     const gpu::Device& device,
                                                                     const gpu::Queue& queue);

// A GPU form of the set of its own on this device, as the shared one is
// built, kept by nobody but the caller: for work on another device than the
// one the shared form lives on.
Result<std::shared_ptr<const GpuMaterialSet>> own_gpu_material_set(const MaterialSet& set,
                                                                   const gpu::Device& device,
                                                                   const gpu::Queue& queue);

// The albedo sampler: repeat on every axis, linear filters and anisotropy 16;
// nearest filters and anisotropy 1 when deterministic.
gpu::SamplerSpec material_sampler_spec(bool deterministic);

}  // namespace qv::render::material
