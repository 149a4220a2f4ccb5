// The view-dependent colour of one splat: its spherical-harmonic
// coefficients (degree 0 to 3) evaluated along a viewing direction, in
// 32-bit floats with the real SH constants of 3D Gaussian Splatting.
#pragma once

#include <cstddef>

#include "points/splat/gaussian_cloud.hpp"

namespace qv::points::splat {

// Linear RGB of splat `index` (below cloud.count()) seen along `direction`
// (from the viewer toward the splat, used as given): max(c + 0.5, 0) per
// channel, a NaN channel giving 0.
Float3 splat_color(const GaussianSplatCloud& cloud, std::size_t index, const Float3& direction) noexcept;

}  // namespace qv::points::splat
