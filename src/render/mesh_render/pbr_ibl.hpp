// Image-based lighting for the PBR mesh pipeline from one uniform
// environment colour: the IBL precompute's maps for a 1 x 1 environment at
// the medium tier, their views and the sampler, bound as group 2. The maps
// are kept in the per-user IBL cache, so a colour already computed is
// restored instead of computed again.
#pragma once

#include <array>
#include <memory>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/ibl/renderer.hpp"

namespace qv::render::mesh_render {

struct PbrIblResources {
    // Owns the maps; shared so that resources stay cheap to move.
    std::shared_ptr<render::ibl::IBLRenderer> renderer;
    gpu::TextureView irradiance_view;  // cube
    gpu::TextureView specular_view;    // cube, every level
    gpu::TextureView brdf_view;        // 2D
    gpu::Sampler sampler;              // "pbr_ibl_sampler"
    std::array<float, 3> color{};      // the environment they were made from
};

// Refuses a colour with a NaN, infinite or negative component (negative
// zero passes) with the Render error "PBR environment must be a finite
// nonnegative RGB image" before creating anything.
Result<PbrIblResources> create_ibl_resources(const gpu::Device& device, const gpu::Queue& queue,
                                             const std::array<float, 3>& color);

}  // namespace qv::render::mesh_render
