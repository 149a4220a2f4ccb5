// The orbit camera of a loaded point cloud and the settings a parameter
// command may change. The one eye rule here is both what the frame camera
// looks from and what a parameter change is checked against, so a change
// that passes the check is exactly the camera the next frame uses.
#pragma once

#include <optional>
#include <string>

#include "foundation/core/result.hpp"
#include "viewer/camera/frame_anchor.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/pointcloud/color_mode.hpp"

namespace qv::viewer::pointcloud {

// Yaw phi and pitch theta (radians) around the cloud's centre, at a
// distance of 2 x max(extent, 100) x radius.
struct CloudSettings {
    float point_size = 1.0f;
    bool visible = true;
    ColorMode color_mode = ColorMode::Elevation;
    float phi = 0.7f;
    float theta = 0.5f;
    float radius = 1.0f;
};

// Point sizes are limited to 0.5..50 pixels; NaN stays NaN.
float limit_point_size(float size) noexcept;

// The distance scale of the orbit: max(extent, 100).
float orbit_scale(float extent) noexcept;

// centre + s (cos theta cos phi, sin theta, cos theta sin phi), s = 2 x
// max(extent, 100) x radius, the offset in single precision.
foundation::math::DVec3 orbit_eye(const foundation::math::DVec3& center, float extent, float phi, float theta, float radius) noexcept;

// The settings after the command's change (absent fields keep the current
// value), or the reason it is refused: a point
// size, phi, theta or radius that is not finite, a point size not above 0
// ("invalid point-cloud parameter"), or an eye or centre that the frame
// anchor the cloud would give cannot hold (the coordinate-check texts).
// Theta is limited to 0.1..1.5 and radius to 0.1..100 before the checks.
Result<CloudSettings, std::string> apply_settings_change(const CloudSettings& current, const commands::cmd::SetPointCloudParams& change,
                                                         const foundation::math::DVec3& center, float extent,
                                                         const camera::RenderFrameAnchor& frame_anchor);

}  // namespace qv::viewer::pointcloud
