// What the terrain frame adds for the sun and the sky: the cast shadows of
// "terrain.shadow" and the group the terrain pass binds for them, and the
// height-field lighting terms (height AO, sun visibility) whose outputs the
// terrain pass samples. The sky itself is render_sky_texture (sky_pass.hpp).
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "gpu/handles.hpp"
#include "terrain_params/terrain_params.hpp"
#include "terrain_renderer/height_inputs.hpp"
#include "terrain_renderer/scene.hpp"
#include "terrain_renderer/shadow_setup.hpp"

namespace qv::terrain_renderer {

// Records the frame's shadow set-up (cascade depth and moment passes) into
// `encoder` with the scene's shadow state, for the uploaded heights and the
// frame's height-curve table. Without `draw_cascades` only the light block
// and the group are made (the depth is restored from the pass cache).
Result<ShadowSetup> record_frame_shadows(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                         const terrain_params::TerrainParams& params,
                                         const UploadedHeightInputs& heights, const gpu::TextureView& height_curve,
                                         bool draw_cascades = true);

// Group 3 of the terrain pass: the set-up's group, or the scene's fully lit
// stand-in when shadows are off.
const gpu::BindGroup& frame_shadow_group(const TerrainScene& scene, const ShadowSetup& setup);

// Record the height AO / sun-visibility pass for a render of width x height
// and make its output the view the terrain's main group samples. They return
// whether the pass is on; while it is off the main group binds the scene's
// fallback (see create_terrain_main_bind_group).
Result<bool> record_frame_height_ao(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                    const terrain_params::TerrainParams& params, const UploadedHeightInputs& heights,
                                    std::uint32_t width, std::uint32_t height);
Result<bool> record_frame_sun_visibility(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                         const terrain_params::TerrainParams& params,
                                         const UploadedHeightInputs& heights, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace qv::terrain_renderer
