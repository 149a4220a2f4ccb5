/*
 * Builds an object's model matrix as the product of three 4x4 factors, with the translation held
 * in the fourth column.
 */
#include "viewer/core/camera_matrices.hpp"

#include "foundation/math/quaternion.hpp"

namespace qv::viewer {

foundation::math::Mat4 model_matrix(const foundation::math::Vec3& translation, const std::array<float, 4>& rotation,
                        const foundation::math::Vec3& scale) {
    foundation::math::Mat4 t = foundation::math::Mat4::identity();
    t.at(0, 3) = translation.x, t.at(1, 3) = translation.y, t.at(2, 3) = translation.z;
    const foundation::math::Mat4 r = foundation::math::to_matrix(foundation::math::Quat{rotation[0], rotation[1], rotation[2], rotation[3]});
    foundation::math::Mat4 s = foundation::math::Mat4::identity();
    s.at(0, 0) = scale.x, s.at(1, 1) = scale.y, s.at(2, 2) = scale.z;
    // The rightmost factor acts first: unrotated, with scale 2 and translation 5, x = 1 goes to 7.
    return t * (r * s);
}

}  // namespace qv::viewer
