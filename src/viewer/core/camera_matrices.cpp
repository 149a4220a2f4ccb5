#include "viewer/core/camera_matrices.hpp"

#include <cmath>

#include "foundation/math/quaternion.hpp"

namespace qv::viewer {

math::Mat4 look_at_view(const math::Vec3& eye, const math::Vec3& target, const math::Vec3& up) {
    const math::Vec3 f = math::normalize(target - eye);
    const math::Vec3 s = math::normalize(math::cross(f, up));
    const math::Vec3 u = math::cross(s, f);
    math::Mat4 v = math::Mat4::identity();
    v.at(0, 0) = s.x, v.at(0, 1) = s.y, v.at(0, 2) = s.z;
    v.at(1, 0) = u.x, v.at(1, 1) = u.y, v.at(1, 2) = u.z;
    v.at(2, 0) = -f.x, v.at(2, 1) = -f.y, v.at(2, 2) = -f.z;
    v.at(0, 3) = -math::dot(s, eye);
    v.at(1, 3) = -math::dot(u, eye);
    v.at(2, 3) = math::dot(f, eye);
    return v;
}

math::Mat4 perspective_projection(float fov_y, float aspect, float znear, float zfar) {
    const float h = 1.0f / std::tan(fov_y / 2.0f);
    const float r = zfar / (znear - zfar);
    math::Mat4 p{};
    p.at(0, 0) = h / aspect;
    p.at(1, 1) = h;
    p.at(2, 2) = r;
    p.at(3, 2) = -1.0f;
    p.at(2, 3) = r * znear;
    return p;
}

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
