#include "viewer/camera/frame_camera.hpp"

#include <algorithm>
#include <cmath>

namespace qv::viewer {

namespace {

math::Vec3 relative(const math::DVec3& p, const math::DVec3& origin) {
    return {static_cast<float>(p[0] - origin[0]), static_cast<float>(p[1] - origin[1]),
            static_cast<float>(p[2] - origin[2])};
}

}  // namespace

std::string_view role_text(FrameCameraRole role) noexcept {
    switch (role) {
        case FrameCameraRole::Terrain: return "terrain";
        case FrameCameraRole::PointCloud: return "point_cloud";
        case FrameCameraRole::General: return "general";
    }
    return "general";
}

math::DVec3 FrameCamera::rebase_point() const noexcept {
    if (role == FrameCameraRole::Terrain) return {target[0], 0.0, target[2]};
    return eye;
}

math::Mat4 FrameCamera::projection(std::uint32_t width, std::uint32_t height) const noexcept {
    return projection(width, height, znear, zfar);
}

math::Mat4 FrameCamera::projection(std::uint32_t width, std::uint32_t height, float near_plane,
                                   float far_plane) const noexcept {
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
    const float f = fov_y_deg * 0.017453292f;
    const float h = std::cos(f / 2.0f) / std::sin(f / 2.0f);
    const float w = h / aspect;
    const float q = far_plane / (near_plane - far_plane);
    return math::Mat4{w, 0, 0, 0, 0, h, 0, 0, 0, 0, q, -1, 0, 0, q * near_plane, 0};
}

math::Mat4 FrameCamera::view_matrix() const noexcept {
    const math::Vec3 e = relative(eye, anchor.origin);
    const math::Vec3 t = relative(target, anchor.origin);
    const math::Vec3 fw = math::normalize_by_division_or_keep(t - e);
    const math::Vec3 s = math::normalize_by_division_or_keep(cross(fw, up));
    const math::Vec3 u = cross(s, fw);
    return math::Mat4{s[0], u[0], -fw[0], 0, s[1], u[1], -fw[1], 0, s[2], u[2], -fw[2], 0,
                      -dot(e, s), -dot(e, u), dot(e, fw), 1};
}

math::Mat4 FrameCamera::view_projection(std::uint32_t width, std::uint32_t height) const noexcept {
    return math::multiply(projection(width, height), view_matrix());
}

}  // namespace qv::viewer
