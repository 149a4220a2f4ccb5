// The 4 x 4 matrix arithmetic the light passes need on the host: products,
// inverses (the passes rebuild world positions from depth, which takes the
// camera's inverse matrices: the pivoted inverse, since a camera's far-plane
// terms need its digits), and the view-projection a light sees its shadow
// map through. Column-major, as WGSL's mat4x4<f32> is laid out:
// element (row r, column c) is m[c * 4 + r].
#pragma once

#include <array>
#include <optional>

#include "foundation/math/inverse.hpp"
#include "foundation/math/look_at.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/perspective.hpp"
#include "foundation/math/vector.hpp"

namespace qv::scene::lights {

using foundation::math::cross;
using foundation::math::dot;
using foundation::math::length;
using foundation::math::Mat4;
using foundation::math::multiply;
using foundation::math::transform;
using foundation::math::Vec3;
using foundation::math::Vec4;

// The nearest float to pi, and degrees to radians with the factor rounded
// to a float, as the lights' stored angles are.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kRadiansPerDegree = 0.017453292f;

inline constexpr Mat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A right-handed view matrix looking from `eye` at `target`, its axes
// divided by their lengths; `up` is replaced by another axis when it is
// parallel to the line of sight.
using foundation::math::look_at_any_up;
// perspective(fov_y_radians, aspect, z_near, z_far): onto WebGPU's depth
// range [0, 1] by default.
using foundation::math::perspective;

}  // namespace qv::scene::lights
