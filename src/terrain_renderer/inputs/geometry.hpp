// Per-frame terrain geometry: which geometry the terrain passes draw, kept
// on the scene between frames.
#pragma once

#include <cstdint>
#include <span>

#include "core/error.hpp"
#include "terrain_params/terrain_params.hpp"
#include "terrain_renderer/scene/scene.hpp"

namespace qv::terrain_renderer {

// Whether prepare_geometry can draw the settings' camera mode: clipmap
// modes need the clipmap geometry builder, which this build does not have,
// and are refused (Unsupported). Touches no GPU.
Result<void> check_geometry_camera_mode(const terrain_params::TerrainParams& params);

// Camera modes without a clipmap get the fallback geometry of the mode's
// vertex count (terrain_vertex_count). A mode check_geometry_camera_mode
// refuses leaves the provider slot as it was.
Result<void> prepare_geometry(TerrainScene& scene, const terrain_params::TerrainParams& params,
                              std::span<const float> heights, std::uint32_t width, std::uint32_t height,
                              std::uint64_t height_digest);

}  // namespace qv::terrain_renderer
