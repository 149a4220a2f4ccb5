// The camera-relative render frame: world positions stay in f64 and the GPU
// only ever sees f32 offsets from an anchor near the camera, so precision
// does not fall apart far from the world origin. The anchor follows the
// camera only once it strays past the rebase distance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::viewer::camera {

// No world coordinate may lie further than this (per axis) from the anchor
// of the frame it is drawn in.
inline constexpr double kMaxFrameResidual = 1000000.0;

struct RenderFrameAnchor {
    foundation::math::DVec3 origin{0.0, 0.0, 0.0};
    double rebase_distance = 1000.0;
};

enum class CoordRole : std::uint8_t { Eye, Target, Object, Content };
std::string_view role_name(CoordRole role) noexcept;

// Why a coordinate cannot be drawn in the frame.
struct CameraFrameError {
    enum class Kind : std::uint8_t { NonFinite, OutOfRenderFrame };
    Kind kind = Kind::NonFinite;
    CoordRole role = CoordRole::Eye;
    double residual = 0.0;
    double max = kMaxFrameResidual;

    static CameraFrameError non_finite(CoordRole role) { return {Kind::NonFinite, role, 0.0, kMaxFrameResidual}; }
    static CameraFrameError out_of_frame(CoordRole role, double residual) {
        return {Kind::OutOfRenderFrame, role, residual, kMaxFrameResidual};
    }
    // "non_finite_world_coordinate: role=Eye" or
    // "out_of_render_frame_residual: role=Target residual=1000000.5 bound=1000000".
    std::string text() const;
};

// Plain decimal, no exponent, the shortest text that reads back to the same
// double (1e6 -> "1000000", 1500000.25 -> "1500000.25").
std::string plain_decimal(double value);

// Euclidean distance in f64, summed as (dx² + dy²) + dz².
double frame_distance(const foundation::math::DVec3& a, const foundation::math::DVec3& b) noexcept;

// The anchor a pose seeded at `point` would produce: the point itself once
// it lies strictly beyond the rebase distance, else the anchor unchanged.
// Non-finite points never move it.
RenderFrameAnchor prospective_anchor(const RenderFrameAnchor& anchor, const foundation::math::DVec3& point) noexcept;

// Largest per-axis distance between the point and the anchor's origin.
double frame_residual(const RenderFrameAnchor& anchor, const foundation::math::DVec3& point) noexcept;

// The check of one world point drawn in the frame: finite, and within
// kMaxFrameResidual of the anchor's origin on every axis.
std::optional<CameraFrameError> check_frame_point(const RenderFrameAnchor& anchor, CoordRole role,
                                                  const foundation::math::DVec3& point);

// The pose check: finite eye, target and seed, and eye and target within
// kMaxFrameResidual of the anchor the seed would produce (which is returned).
std::variant<RenderFrameAnchor, CameraFrameError> validate_camera_pose(const RenderFrameAnchor& anchor,
                                                                       const foundation::math::DVec3& seed, const foundation::math::DVec3& eye,
                                                                       const foundation::math::DVec3& target);

}  // namespace qv::viewer::camera
