#include "scene/lights/light_matrices.hpp"

#include <cmath>

namespace qv::scene_lights {

Mat4 look_at(const Vec3& eye, const Vec3& target, const Vec3& up) noexcept {
    const Vec3 f = math::normalize_by_division_or_keep(target - eye);
    Vec3 s = cross(f, up);
    if (length(s) < 1e-6f) s = cross(f, std::fabs(f[0]) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 0, 1});
    s = math::normalize_by_division_or_keep(s);
    const Vec3 u = cross(s, f);
    return {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0,
            -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
}

Mat4 perspective(float fov_y_radians, float aspect, float z_near, float z_far) noexcept {
    const float f = 1.0f / std::tan(fov_y_radians * 0.5f);
    const float range = z_far / (z_near - z_far);
    return {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, range, -1, 0, 0, range * z_near, 0};
}

}  // namespace qv::scene_lights
