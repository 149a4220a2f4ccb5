// The checks of a view that the fused render and its hard-proxy reference
// share: both trace the same cameras, so both refuse the same cameras with
// the same messages.
#pragma once

#include <array>

#include "foundation/core/error.hpp"

namespace qv::hybrid {

// A Render error for a non-finite origin, look_at or up, a look_at at the
// origin or a view parallel to up, or a vertical field of view outside
// (0, 180) degrees (wider would mirror the image).
Result<void> validate_fused_camera(const std::array<float, 3>& origin, const std::array<float, 3>& look_at,
                                   const std::array<float, 3>& up, float fov_y_deg);

}  // namespace qv::hybrid
