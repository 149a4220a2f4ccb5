/*
 * Turns two stored camera states, an orbit and a flight, into eye, target and up. Both states use
 * the same yaw and pitch convention, with direction() and angles_of() converting one way and the
 * other. The orbit's angles point from target to eye and the flight's from eye to target, so each
 * hand-over between them negates the vector. set_look_at writes both states at once, while
 * set_mode derives the state being entered from the one being left.
 */
#include "viewer/camera/camera_controller.hpp"

#include <algorithm>
#include <cmath>

namespace qv::viewer::camera {

namespace {

foundation::math::DVec3 offset(const foundation::math::DVec3& base, const foundation::math::Vec3& v, float scale) {
    // Each product in f32, widened before it is added to the f64 position.
    return {base[0] + static_cast<double>(v[0] * scale), base[1] + static_cast<double>(v[1] * scale),
            base[2] + static_cast<double>(v[2] * scale)};
}

}  // namespace

std::string_view mode_name(CameraMode mode) noexcept { return mode == CameraMode::Orbit ? "Orbit" : "Fps"; }

// Yaw 0 and pitch 0 give +Z, yaw pi/2 gives +X, and a positive pitch raises the direction towards
// +Y.
foundation::math::Vec3 direction(float yaw, float pitch) noexcept {
    return {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
}

// The clamp matters because rounding can leave n[1] slightly beyond 1, where asin would return
// NaN.
YawPitch angles_of(const foundation::math::Vec3& n) noexcept {
    return {std::atan2(n[0], n[2]), std::asin(std::clamp(n[1], -1.0f, 1.0f))};
}

// With the default fields the eye lies about (0, -2.96, 9.55) from the target: a negative orbit
// pitch puts it below.
CameraPose CameraController::orbit_pose() const noexcept {
    return {offset(orbit_target, direction(orbit_yaw, orbit_pitch), orbit_distance), orbit_target, orbit_up};
}

CameraPose CameraController::fly_pose() const noexcept {
    return {fly_position, offset(fly_position, direction(fly_yaw, fly_pitch), 1.0f), fly_up};
}

CameraPose CameraController::pose() const noexcept { return mode == CameraMode::Orbit ? orbit_pose() : fly_pose(); }

std::optional<CameraFrameError> CameraController::set_look_at(const RenderFrameAnchor& anchor, const foundation::math::DVec3& eye,
                                                              const foundation::math::DVec3& target, const foundation::math::Vec3& up) {
    // The eye also serves as the seed, so a far eye is measured against an anchor moved onto it.
    // The anchor returned is used for nothing but this check; no field is written before it
    // passes.
    auto checked = validate_camera_pose(anchor, eye, eye, target);
    if (auto* error = std::get_if<CameraFrameError>(&checked)) return *error;

    const foundation::math::DVec3 diff{target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const double length = std::sqrt((diff[0] * diff[0] + diff[1] * diff[1]) + diff[2] * diff[2]);
    // An eye that coincides with its target has no direction, so +Z stands in for it and the
    // division by zero is avoided.
    foundation::math::Vec3 n{0.0f, 0.0f, 1.0f};
    if (length > 0.0) {
        const double inv = 1.0 / length;
        n = {static_cast<float>(diff[0] * inv), static_cast<float>(diff[1] * inv), static_cast<float>(diff[2] * inv)};
    }
    // The orbit offset runs from the target to the eye, the flight's forward
    // from the eye to the target: opposite directions of one line.
    const YawPitch orbit = angles_of({-n[0], -n[1], -n[2]});
    const YawPitch fly = angles_of(n);

    orbit_target = target;
    // The floor keeps the orbit radius above zero; for a target closer than 0.01 the orbit eye
    // therefore sits slightly off the given eye.
    orbit_distance = std::max(static_cast<float>(length), 0.01f);
    orbit_yaw = orbit.yaw;
    orbit_pitch = orbit.pitch;

    const float up_length_sq = up[0] * up[0] + up[1] * up[1] + up[2] * up[2];
    // An up vector of zero length, or with a NaN in it, fails the comparison and leaves +Y.
    foundation::math::Vec3 u{0.0f, 1.0f, 0.0f};
    if (up_length_sq > 0.0f) {
        const float inv = 1.0f / std::sqrt(up_length_sq);
        u = {up[0] * inv, up[1] * inv, up[2] * inv};
    }
    orbit_up = u;
    fly_up = u;
    fly_position = eye;
    fly_yaw = fly.yaw;
    fly_pitch = fly.pitch;
    mode = CameraMode::Orbit;
    return std::nullopt;
}

void CameraController::set_mode(CameraMode next) {
    // Without this return, asking for Fps while flying would overwrite the flight with the older
    // orbit state.
    if (next == mode) return;
    if (next == CameraMode::Fps) {
        const CameraPose orbit = orbit_pose();
        fly_position = orbit.eye;
        const foundation::math::Vec3 d = direction(orbit_yaw, orbit_pitch);
        const YawPitch fly = angles_of({-d[0], -d[1], -d[2]});
        fly_yaw = fly.yaw;
        fly_pitch = fly.pitch;
    } else {
        const foundation::math::Vec3 d = direction(fly_yaw, fly_pitch);
        // From (0, 5, -10) with zero angles and distance 10, the target lands at (0, 5, 0), and
        // the negated direction puts the orbit eye back at (0, 5, -10).
        orbit_target = offset(fly_position, d, orbit_distance);
        const YawPitch orbit = angles_of({-d[0], -d[1], -d[2]});
        orbit_yaw = orbit.yaw;
        orbit_pitch = orbit.pitch;
    }
    mode = next;
}

}  // namespace qv::viewer::camera
