/*
 * Places the orbit camera around a point cloud and decides whether a parameter change may take
 * effect. apply_settings_change edits a copy of the current settings, limits pitch and distance,
 * builds the eye with orbit_eye and has that pose checked against the frame anchor before it
 * returns the copy. No state is kept here, so a refused change leaves the caller's settings as
 * they were.
 */
#include "viewer/pointcloud/cloud_camera.hpp"

#include <algorithm>
#include <cmath>

namespace qv::viewer::pointcloud {

namespace {

// std::clamp would turn a NaN into the lower limit on some orders of
// comparison; a NaN must stay one so the finiteness check sees it.
float limit(float v, float lo, float hi) noexcept {
    if (std::isnan(v)) return v;
    return std::min(std::max(v, lo), hi);
}

}  // namespace

float limit_point_size(float size) noexcept { return limit(size, 0.5f, 50.0f); }

float orbit_scale(float extent) noexcept { return std::max(extent, 100.0f); }

foundation::math::DVec3 orbit_eye(const foundation::math::DVec3& center, float extent, float phi, float theta, float radius) noexcept {
    const float s = 2.0f * orbit_scale(extent) * radius;
    // With extent 250 and radius 1, s is 500; with extent 40 the scale is held at 100 and s is
    // 200.
    const float h = s * std::cos(theta);
    const foundation::math::Vec3 offset{h * std::cos(phi), s * std::sin(theta), h * std::sin(phi)};
    return {center[0] + offset[0], center[1] + offset[1], center[2] + offset[2]};
}

Result<CloudSettings, std::string> apply_settings_change(const CloudSettings& current, const commands::cmd::SetPointCloudParams& change,
                                                         const foundation::math::DVec3& center, float extent,
                                                         const camera::RenderFrameAnchor& frame_anchor) {
    CloudSettings next = current;
    if (change.point_size) next.point_size = *change.point_size;
    if (change.visible) next.visible = *change.visible;
    if (change.phi) next.phi = *change.phi;
    if (change.theta) next.theta = *change.theta;
    if (change.radius) next.radius = *change.radius;
    // 1.5 lies just below pi/2, so the cosine in orbit_eye stays positive and the eye cannot pass
    // over the pole.
    next.theta = limit(next.theta, 0.1f, 1.5f);
    next.radius = limit(next.radius, 0.1f, 100.0f);
    // The size is tested before it is limited: 0 or an infinity is refused, while 0.2 passes and
    // is raised to 0.5 further down.
    if (!std::isfinite(next.point_size) || !std::isfinite(next.phi) || !std::isfinite(next.theta) ||
        !std::isfinite(next.radius) || !(next.point_size > 0.0f))
        return unexpected(std::string("invalid point-cloud parameter"));
    const foundation::math::DVec3 eye = orbit_eye(center, extent, next.phi, next.theta, next.radius);
    // Seeded at the centre: the anchor the cloud's camera would rebase to.
    auto checked = camera::validate_camera_pose(frame_anchor, center, eye, center);
    if (auto* error = std::get_if<camera::CameraFrameError>(&checked)) return unexpected(error->text());
    next.point_size = limit_point_size(next.point_size);
    if (change.color_mode) next.color_mode = parse_color_mode(*change.color_mode);
    return next;
}

}  // namespace qv::viewer::pointcloud
