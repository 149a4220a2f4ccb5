// The checks of a view that the fused render and its hard-proxy reference
// share: both trace the same cameras and accumulate frames the same way, so
// both refuse the same cameras and frame counts with the same messages.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/error.hpp"

namespace qv::trace::hybrid {

// The most frames one fused render or reference accumulates: a caller's
// count sets the GPU work, so it is capped, well above what a converged
// view needs (the defaults are 32 and 64, the terrain reference's 512).
inline constexpr std::uint32_t kMaxFusedFrames = 4096;

// A Render error for a frame count past kMaxFusedFrames; 0 is left to the
// caller's size check, whose message names it.
Result<void> validate_fused_frames(std::uint32_t frames);

// A Render error for a non-finite origin, look_at or up, a look_at at the
// origin or a view parallel to up, or a vertical field of view outside
// (0, 180) degrees (wider would mirror the image).
Result<void> validate_fused_camera(const std::array<float, 3>& origin, const std::array<float, 3>& look_at,
                                   const std::array<float, 3>& up, float fov_y_deg);

}  // namespace qv::trace::hybrid
