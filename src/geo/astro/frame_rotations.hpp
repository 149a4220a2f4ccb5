// The rotations of the frame chain in double precision, on the math
// library's vectors and matrices.
#pragma once

#include <cmath>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::geo::astro {

// Rotations of the coordinate frame by angle a (radians) about the x and
// z axes: R₁(a) = [[1, 0, 0], [0, cos a, sin a], [0, −sin a, cos a]],
// R₃(a) = [[cos a, sin a, 0], [−sin a, cos a, 0], [0, 0, 1]].
inline foundation::math::DMat3 rotation_x(double a) noexcept {
    const double c = std::cos(a), s = std::sin(a);
    return foundation::math::DMat3::from_rows({1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c});
}
inline foundation::math::DMat3 rotation_z(double a) noexcept {
    const double c = std::cos(a), s = std::sin(a);
    return foundation::math::DMat3::from_rows({c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0});
}

}  // namespace qv::geo::astro
