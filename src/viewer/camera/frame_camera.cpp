/*
 * Builds the view and projection matrices of a frame from f64 world positions. Eye and target are
 * reduced to offsets from the anchor before the view is made, so geometry drawn with these
 * matrices must be offset from the same anchor origin. rebase_point only names the point to
 * follow; nothing here moves the anchor.
 */
#include "viewer/camera/frame_camera.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/math/look_at.hpp"
#include "foundation/math/perspective.hpp"

namespace qv::viewer::camera {

namespace {

// The subtraction has to happen in f64, before narrowing: 10000000.25 - 10000000 gives 0.25, while
// narrowing first would round both to the same float and give 0.
foundation::math::Vec3 relative(const foundation::math::DVec3& p, const foundation::math::DVec3& origin) {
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

foundation::math::DVec3 FrameCamera::rebase_point() const noexcept {
    if (role == FrameCameraRole::Terrain) return {target[0], 0.0, target[2]};
    return eye;
}

foundation::math::Mat4 FrameCamera::projection(std::uint32_t width, std::uint32_t height) const noexcept {
    return projection(width, height, znear, zfar);
}

foundation::math::Mat4 FrameCamera::projection(std::uint32_t width, std::uint32_t height, float near_plane,
                                   float far_plane) const noexcept {
    // Raising a height of 0 to 1 avoids a division by zero, so 1920 x 0 gives an aspect of 1920.
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
    // The factor is pi/180, turning the field of view from degrees into radians.
    return foundation::math::perspective(fov_y_deg * 0.017453292f, aspect, near_plane, far_plane, foundation::math::DepthRange::ZeroToOne,
                             foundation::math::HalfAngleCotangent::CosineOverSine);
}

foundation::math::Mat4 FrameCamera::view_matrix() const noexcept {
    const foundation::math::Vec3 e = relative(eye, anchor.origin);
    const foundation::math::Vec3 t = relative(target, anchor.origin);
    return foundation::math::look_at(e, t, up, foundation::math::UnitByDivisionOrKeep{});
}

foundation::math::Mat4 FrameCamera::view_projection(std::uint32_t width, std::uint32_t height) const noexcept {
    // The view stands on the right and so applies first to a column vector; swapping the factors
    // would give a different transform.
    return foundation::math::multiply(projection(width, height), view_matrix());
}

}  // namespace qv::viewer::camera
