// The display settings of a loaded terrain as one set_terrain change leaves
// them: every given member over the current value, within its limits, and
// the orbit target that follows a new vertical scale while it still stands
// at the terrain's default aim point. The camera pose check needs the
// viewer's render frame and stays with the command handler.
#pragma once

#include <optional>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/terrain/terrain_values.hpp"

namespace qv::viewer::terrain {

// The values after the change, or nothing when a number the limits do not
// replace is left non-finite: the vertical scale, a sun number, ambient,
// shadow, water level, or a component of a given background or water
// colour. Limits: theta [0, 85], radius [100, 50000], fov [10, 120], sun
// elevation [-90, 90], ambient and shadow [0, 1], each keeping a NaN (the
// camera check refuses one in theta, radius or fov, this one the others);
// sun intensity at least 0 and zscale at least 0.01, a NaN becoming the
// lower limit. phi, sun azimuth, water level, colours and target are taken
// as given. The sun source is not touched.
std::optional<TerrainValues> apply_terrain_settings(const TerrainValues& current, const commands::cmd::SetTerrain& change);

}  // namespace qv::viewer::terrain
