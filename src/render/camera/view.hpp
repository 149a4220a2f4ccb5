// View matrices for camera-relative rendering. Far from the origin single
// precision cannot hold world positions finely enough, so once the eye is
// more than kAnchorRadius units out the view is built around the eye itself:
// it then has no translation and expects positions already given relative
// to the eye (callers subtract the eye in double precision).
#pragma once

#include <string_view>

#include "foundation/math/vector.hpp"
#include "render/camera/mat4.hpp"
#include "render/camera/projection.hpp"
#include "foundation/core/error.hpp"

namespace qv::render::camera {

using foundation::math::DVec3;

inline constexpr double kAnchorRadius = 1000.0;

// The right-handed look-at view (camera looking along -Z), anchored at the
// origin or, beyond kAnchorRadius, at the eye. Fails when a component is not
// finite or when up is colinear with the view direction (a zero up and eye ==
// target included).
Result<Mat4> anchored_view(const DVec3& eye, const DVec3& target, const DVec3& up);

// checked_perspective(...) · anchored_view(...): the projection's checks run first.
Result<Mat4> view_projection(const DVec3& eye, const DVec3& target, const DVec3& up, float fovy_deg,
                                   float aspect, float znear, float zfar,
                                   std::string_view clip_space = kWebGpuClipSpaceName);

}  // namespace qv::render::camera
