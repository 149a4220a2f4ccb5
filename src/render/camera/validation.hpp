// The camera checks shared by the projection functions and by the renderers'
// camera setters. "Finite and > 0" rejects NaN, infinities and both zeros and
// accepts positive subnormals.
#pragma once

#include "foundation/core/error.hpp"
#include "foundation/math/vector.hpp"

namespace qv::render::camera::validation {

using foundation::math::Vec3;

bool finite_positive(float value) noexcept;

// "fovy_deg must be finite and in (0, 180)".
Result<void> validate_fovy(float fovy_deg);
// "znear must be finite and > 0".
Result<void> validate_near(float znear);
// "zfar must be finite and > znear".
Result<void> validate_far(float zfar, float znear);

// A camera given by eye, target and up with its field of view and depth
// range, checked in single precision in this order: every vector component
// finite; up not colinear with the view direction (also a zero up or eye ==
// target); the field of view; znear; zfar. The aspect ratio is not a camera
// parameter here.
Result<void> validate_camera_params(const Vec3& eye, const Vec3& target, const Vec3& up, float fovy_deg,
                                          float znear, float zfar);

}  // namespace qv::render::camera::validation
