// The matrices the viewer's passes draw with, in single precision from
// anchor-relative positions: the right-handed look-at view, the
// right-handed perspective with depth 0 to 1, and the object's model
// (translation, then rotation, then scale).
#pragma once

#include <array>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::viewer {

// Rows s, u, -f with f = normalize(target - eye), s = normalize(f x up),
// u = s x f; translation (-s.eye, -u.eye, f.eye).
math::Mat4 look_at_view(const math::Vec3& eye, const math::Vec3& target, const math::Vec3& up);

// fov_y in radians; aspect width / height.
math::Mat4 perspective_projection(float fov_y, float aspect, float znear, float zfar);

// T x R x S of a translation, a unit quaternion (x, y, z, w) and a scale.
math::Mat4 model_matrix(const math::Vec3& translation, const std::array<float, 4>& rotation,
                        const math::Vec3& scale);

}  // namespace qv::viewer
