// The probe steps as a terrain frame runs them: right after the geometry,
// the irradiance probes and then the reflection probes are baked (or
// reused) for the frame's heights, materials, light and environment, so
// that the group-6 bind group made later in the frame binds this frame's
// probe records and reflection view.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/material/material_set.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/probes/reflection_bake.hpp"
#include "terrain/probes/reflection_surface.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// The side of the square the probes cover: 1.0, or in the mesh and clipmap
// camera modes the settings' terrain span, at least 0.001.
float probe_terrain_span(const terrain::params::TerrainParams& params) noexcept;

// How reflection-probe rays colour the terrain they hit: the first four
// materials' albedos, the material layers, the albedo mode and the sun of
// the settings. The frame has no native overlay list, so no colour map.
terrain::probes::SurfaceShading frame_surface_shading(const render::material::MaterialSet& material_set,
                                                     const terrain::params::TerrainParams& params);

// What rays that escape the terrain see: the IBL's source path, intensity,
// rotation and decoded image (none without an IBL). The image is borrowed
// from `environment`, which must outlive the result.
terrain::probes::ReflectionEnvironment frame_reflection_environment(const render::lighting::IBL* environment);

struct FrameProbeInputs {
    const render::material::MaterialSet* material_set = nullptr;
    const render::lighting::IBL* environment = nullptr;  // none: the sky gradient
    const terrain::params::TerrainParams* params = nullptr;
    std::span<const float> heights;  // as uploaded, row-major
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t heightmap_identity = 0;
};

// Runs prepare_probes, then prepare_reflection_probes; the first error ends it.
Result<void> prepare_frame_probes(TerrainScene& scene, const FrameProbeInputs& inputs);

}  // namespace qv::terrain::renderer
