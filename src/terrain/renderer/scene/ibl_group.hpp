// Group 2 of the terrain pass from an image-based-lighting renderer whose
// maps are built: specular and irradiance cubes, their sampler, the BRDF
// table and the terrain's IBL block (ibl_bind_group.hpp: intensity, the
// rotation's sine and cosine, specular levels).
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/ibl/renderer.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// The group with the uniform buffer it binds.
struct TerrainIblGroup {
    gpu::BindGroup group;  // "terrain_pbr_pom.ibl_bind_group"
    SharedBuffer uniforms;  // "terrain.ibl_uniform_buffer"
};

// A negative or NaN intensity lights nothing (0).
Result<TerrainIblGroup> terrain_ibl_bind_group(const TerrainScene& scene, const render::ibl::IBLRenderer& ibl, float intensity,
                                              float rotation_deg);

}  // namespace qv::terrain::renderer
