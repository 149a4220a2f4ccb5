// The linear algebra the cascade fit needs, from the engine's math library
// (foundation/math): column vectors and 4 x 4 matrices stored column-major
// as the shaders read them.
#pragma once

#include "foundation/math/inverse.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::render::shadows {

using foundation::math::inverse;
using foundation::math::Mat4;
using foundation::math::Vec3;
using foundation::math::Vec4;

// Single precision only, so that braced lists ({x, y, z}) convert.
constexpr float dot(Vec3 a, Vec3 b) noexcept { return foundation::math::dot(a, b); }
constexpr Vec3 cross(Vec3 a, Vec3 b) noexcept { return foundation::math::cross(a, b); }
inline Vec3 normalize(Vec3 a) noexcept { return foundation::math::normalize(a); }

}  // namespace qv::render::shadows
