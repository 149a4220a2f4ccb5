// The sub-pixel shift of a terrain frame's projection: offline accumulation
// renders one view at many shifts and averages them, which anti-aliases and
// smooths what a single frame samples too coarsely.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "camera/mat4.hpp"
#include "terrain_params/terrain_params.hpp"
#include "terrain_params/terrain_uniforms.hpp"

namespace qv::terrain_renderer {

// Shifts the image by (jx, jy) pixels of a width x height target: column 2
// of the column-major projection gains P[2][3] x 2 jx / width in row 0 and
// P[2][3] x 2 jy / height in row 1.
camera::Mat4 jitter_projection(camera::Mat4 proj, std::array<float, 2> jitter_px, std::uint32_t width,
                               std::uint32_t height) noexcept;

// The frame's terrain uniform block, its projection shifted when a jitter
// is given (in pixels of the internal render size).
terrain_params::TerrainUniforms frame_uniforms_with_jitter(const terrain_params::TerrainParams& params,
                                                           const std::optional<std::array<float, 2>>& jitter_px);

}  // namespace qv::terrain_renderer
