/*
 * Turns a light record into one matrix by choosing a direction, an opening angle and a far plane,
 * then multiplying a square perspective by a look-at view.
 */
#include "scene/lights/shadow_matrices.hpp"

#include <algorithm>
#include <cmath>

namespace qv::scene::lights {

Mat4 light_view_projection(const PointSpotLight& light) noexcept {
    const bool spot = light.light_type == kLightTypeSpot;
    const Vec3 direction = spot ? light.direction : Vec3{0.0f, -1.0f, 0.0f};
    float fov = kPointShadowFovRadians;
    if (spot) {
        fov = light.outer_cone_angle;
        if (!(fov >= 1.0f * kRadiansPerDegree)) fov = 1.0f * kRadiansPerDegree;  // NaN too
        fov = std::min(fov, 170.0f * kRadiansPerDegree);
    }
    // NaN needs its own test because std::max returns its first argument when the comparison is
    // false, so a NaN range would pass through. A range of 0 gives a far plane of 0.06.
    const float far_plane = std::isnan(light.range) ? kShadowNearPlane + 0.01f
                                                    : std::max(light.range, kShadowNearPlane + 0.01f);
    const Vec3& p = light.position;
    const Mat4 view = look_at_any_up(p, {p[0] + direction[0], p[1] + direction[1], p[2] + direction[2]}, {0.0f, 1.0f, 0.0f});
    return multiply(perspective(fov, 1.0f, kShadowNearPlane, far_plane), view);
}

}  // namespace qv::scene::lights
