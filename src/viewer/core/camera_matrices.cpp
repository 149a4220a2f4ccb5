#include "viewer/core/camera_matrices.hpp"

#include "foundation/math/quaternion.hpp"

namespace qv::viewer {

math::Mat4 model_matrix(const math::Vec3& translation, const std::array<float, 4>& rotation,
                        const math::Vec3& scale) {
    math::Mat4 t = math::Mat4::identity();
    t.at(0, 3) = translation.x, t.at(1, 3) = translation.y, t.at(2, 3) = translation.z;
    const math::Mat4 r = math::to_matrix(math::Quat{rotation[0], rotation[1], rotation[2], rotation[3]});
    math::Mat4 s = math::Mat4::identity();
    s.at(0, 0) = scale.x, s.at(1, 1) = scale.y, s.at(2, 2) = scale.z;
    return t * (r * s);
}

}  // namespace qv::viewer
