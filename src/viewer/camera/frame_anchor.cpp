/*
 * Decides whether world points can be drawn relative to an anchor, and words the refusal. A camera
 * pose is first given the anchor its seed would lead to and is then measured against that one,
 * whereas a single point is measured against the anchor as it stands. The functions hold no state
 * and return a new anchor instead of changing the caller's, so adopting it is up to the caller.
 */
#include "viewer/camera/frame_anchor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qv::viewer::camera {

std::string_view role_name(CoordRole role) noexcept {
    switch (role) {
        case CoordRole::Eye: return "Eye";
        case CoordRole::Target: return "Target";
        case CoordRole::Object: return "Object";
        case CoordRole::Content: return "Content";
    }
    return "Eye";
}

std::string plain_decimal(double value) {
    // NaN and the infinities are spelled out here so that their text does not depend on the
    // library's own spelling.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation can be long: 5e-324 takes 326 characters and the largest doubles 309 digits,
    // so 400 leaves room. to_chars writes no terminator, hence the string built from a range.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return std::to_string(value);
    return std::string(buffer, end);
}

std::string CameraFrameError::text() const {
    if (kind == Kind::NonFinite) return "non_finite_world_coordinate: role=" + std::string(role_name(role));
    return "out_of_render_frame_residual: role=" + std::string(role_name(role)) + " residual=" +
           plain_decimal(residual) + " bound=" + plain_decimal(max);
}

double frame_distance(const foundation::math::DVec3& a, const foundation::math::DVec3& b) noexcept {
    return foundation::math::length(a - b);
}

RenderFrameAnchor prospective_anchor(const RenderFrameAnchor& anchor, const foundation::math::DVec3& point) noexcept {
    // An infinite point would otherwise count as beyond the rebase distance and become the origin.
    if (!all_finite(point)) return anchor;
    // With a rebase distance of 1000, a point exactly 1000 away keeps the anchor and one 1000.5
    // away becomes the new origin; the distance itself carries over.
    if (frame_distance(point, anchor.origin) > anchor.rebase_distance) return {point, anchor.rebase_distance};
    return anchor;
}

// Expects a finite point: std::max compares with less-than, so a NaN in y or z could be passed
// over. The checks below reject non-finite points before they call this.
double frame_residual(const RenderFrameAnchor& anchor, const foundation::math::DVec3& point) noexcept {
    return std::max({std::fabs(point[0] - anchor.origin[0]), std::fabs(point[1] - anchor.origin[1]),
                     std::fabs(point[2] - anchor.origin[2])});
}

std::optional<CameraFrameError> check_frame_point(const RenderFrameAnchor& anchor, CoordRole role,
                                                  const foundation::math::DVec3& point) {
    if (!all_finite(point)) return CameraFrameError::non_finite(role);
    const double residual = frame_residual(anchor, point);
    // The bound is inclusive: 1000000 passes and 1000000.5 fails. The negated form also refuses a
    // NaN.
    if (!(residual <= kMaxFrameResidual)) return CameraFrameError::out_of_frame(role, residual);
    return std::nullopt;
}

std::variant<RenderFrameAnchor, CameraFrameError> validate_camera_pose(const RenderFrameAnchor& anchor,
                                                                       const foundation::math::DVec3& seed, const foundation::math::DVec3& eye,
                                                                       const foundation::math::DVec3& target) {
    if (!all_finite(eye)) return CameraFrameError::non_finite(CoordRole::Eye);
    if (!all_finite(target)) return CameraFrameError::non_finite(CoordRole::Target);
    // A non-finite seed is reported under the Target role, as CoordRole has no value for a seed.
    if (!all_finite(seed)) return CameraFrameError::non_finite(CoordRole::Target);
    // With the origin at 0 and a rebase distance of 1000, an eye and seed at x = 2000000 move the
    // anchor there, so the eye's residual is 0 and a target at x = 2000010 has 10. Against the old
    // anchor both would be refused.
    const RenderFrameAnchor a = prospective_anchor(anchor, seed);
    // Written so that an infinite or NaN residual (an overflowing
    // difference) fails as well.
    const double eye_residual = frame_residual(a, eye);
    if (!(eye_residual <= kMaxFrameResidual)) return CameraFrameError::out_of_frame(CoordRole::Eye, eye_residual);
    const double target_residual = frame_residual(a, target);
    if (!(target_residual <= kMaxFrameResidual))
        return CameraFrameError::out_of_frame(CoordRole::Target, target_residual);
    return a;
}

}  // namespace qv::viewer::camera
