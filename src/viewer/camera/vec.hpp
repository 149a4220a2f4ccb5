// The small vector types of the viewer's cameras: world positions in double
// precision, directions and GPU-bound offsets in single precision.
#pragma once

#include <array>
#include <cmath>

namespace qv::viewer {

using Vec3d = std::array<double, 3>;
using Vec3f = std::array<float, 3>;
using Mat4f = std::array<float, 16>;  // column-major

inline bool all_finite(const Vec3d& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace qv::viewer
