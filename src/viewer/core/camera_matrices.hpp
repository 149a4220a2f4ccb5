// The matrices the viewer's passes draw with, in single precision from
// anchor-relative positions: the right-handed look-at view
// (foundation::math::look_at, axes normalized by the reciprocal length), the
// right-handed perspective with depth 0 to 1 (foundation::math::perspective, 1 / tan),
// and the object's model (translation, then rotation, then scale).
#pragma once

#include <array>

#include "foundation/math/look_at.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/perspective.hpp"
#include "foundation/math/vector.hpp"

namespace qv::viewer {

// T x R x S of a translation, a unit quaternion (x, y, z, w) and a scale.
foundation::math::Mat4 model_matrix(const foundation::math::Vec3& translation, const std::array<float, 4>& rotation,
                        const foundation::math::Vec3& scale);

}  // namespace qv::viewer
