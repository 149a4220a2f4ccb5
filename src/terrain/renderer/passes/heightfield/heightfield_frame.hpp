// The height AO and sun-visibility kernels as a terrain frame runs them,
// inside its forward pass before the groups that bind their outputs.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/inputs/height_inputs.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// Record the height AO / sun-visibility pass for a render of width x height
// and make its output the view the terrain's main group samples. They return
// whether the pass is on; while it is off the main group binds the scene's
// fallback (see create_terrain_main_bind_group).
Result<bool> record_frame_height_ao(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                    const terrain::params::TerrainParams& params, const UploadedHeightInputs& heights,
                                    std::uint32_t width, std::uint32_t height, const HeightPagingBinding* height_pages);
Result<bool> record_frame_sun_visibility(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                         const terrain::params::TerrainParams& params,
                                         const UploadedHeightInputs& heights, std::uint32_t width,
                                         std::uint32_t height, const HeightPagingBinding* height_pages);

}  // namespace qv::terrain::renderer
