// The viewer's general camera: an orbit around a target or a first-person
// flight, both kept so that switching between them keeps the eye where it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "viewer/camera/frame_anchor.hpp"

namespace qv::viewer::camera {

enum class CameraMode : std::uint8_t { Orbit, Fps };
std::string_view mode_name(CameraMode mode) noexcept;  // "Orbit", "Fps"

// The unit direction of a (yaw, pitch) pair: (cos p sin y, sin p, cos p cos y).
foundation::math::Vec3 direction(float yaw, float pitch) noexcept;

// The (yaw, pitch) whose direction is the unit vector n: the exact inverse
// of direction(), so a stored pose reproduces the eye it was given.
struct YawPitch {
    float yaw = 0.0f;
    float pitch = 0.0f;
};
YawPitch angles_of(const foundation::math::Vec3& n) noexcept;

struct CameraPose {
    foundation::math::DVec3 eye;
    foundation::math::DVec3 target;
    foundation::math::Vec3 up;
};

struct CameraController {
    foundation::math::DVec3 orbit_target{0.0, 0.0, 0.0};
    float orbit_distance = 10.0f;
    float orbit_yaw = 0.0f;
    float orbit_pitch = -0.3f;
    foundation::math::Vec3 orbit_up{0.0f, 1.0f, 0.0f};
    foundation::math::DVec3 fly_position{0.0, 5.0, -10.0};
    float fly_yaw = 0.0f;
    float fly_pitch = 0.0f;
    foundation::math::Vec3 fly_up{0.0f, 1.0f, 0.0f};
    float move_speed = 5.0f;
    float mouse_sensitivity = 0.005f;
    bool cursor_known = false;
    float last_cursor[2] = {0.0f, 0.0f};
    CameraMode mode = CameraMode::Orbit;
    bool left_button_down = false;

    // Eye, target and up of the active mode.
    CameraPose pose() const noexcept;
    CameraPose orbit_pose() const noexcept;
    CameraPose fly_pose() const noexcept;

    // Places both modes at the look-at pose (orbit around the target, flight
    // from the eye) and switches to Orbit; a pose that fails the check
    // (seeded at the eye) changes nothing.
    std::optional<CameraFrameError> set_look_at(const RenderFrameAnchor& anchor, const foundation::math::DVec3& eye,
                                                const foundation::math::DVec3& target, const foundation::math::Vec3& up);
    // Switches mode, keeping the eye: to Fps the flight starts at the orbit
    // eye looking at the orbit target; to Orbit the orbit target is placed
    // orbit_distance ahead of the flying eye.
    void set_mode(CameraMode next);
};

// The orbit pitch limit, pi/2 - 0.01 in single precision.
inline constexpr float kOrbitPitchLimit = 1.5607964f;

}  // namespace qv::viewer::camera
