// The camera of one frame, whichever camera was selected for it, with the
// anchor it is drawn relative to.
#pragma once

#include <cstdint>
#include <string_view>

#include "viewer/camera/frame_anchor.hpp"

namespace qv::viewer::camera {

enum class FrameCameraRole : std::uint8_t { Terrain, PointCloud, General };
// "terrain", "point_cloud", "general".
std::string_view role_text(FrameCameraRole role) noexcept;

struct FrameCamera {
    RenderFrameAnchor anchor;
    foundation::math::DVec3 eye{0.0, 0.0, 0.0};
    foundation::math::DVec3 target{0.0, 0.0, -1.0};
    foundation::math::Vec3 up{0.0f, 1.0f, 0.0f};
    float fov_y_deg = 45.0f;
    float znear = 0.1f;
    float zfar = 1000.0f;
    FrameCameraRole role = FrameCameraRole::General;

    // The point the anchor follows: the eye, except for a terrain camera,
    // whose target with its height dropped (climbing never rebases).
    foundation::math::DVec3 rebase_point() const noexcept;
    // Projection x view in anchor-relative coordinates: right-handed, depth
    // 0 to 1; a height of 0 counts as 1.
    foundation::math::Mat4 view_projection(std::uint32_t width, std::uint32_t height) const noexcept;
    // Its two factors, for draws that take them apart; the projection also
    // with other planes (the shadow cascades fit their own).
    foundation::math::Mat4 view_matrix() const noexcept;
    foundation::math::Mat4 projection(std::uint32_t width, std::uint32_t height) const noexcept;
    foundation::math::Mat4 projection(std::uint32_t width, std::uint32_t height, float near_plane, float far_plane) const noexcept;
};

}  // namespace qv::viewer::camera
