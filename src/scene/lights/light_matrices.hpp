// The 4 x 4 matrix arithmetic the light passes need on the host: products,
// inverses (the passes rebuild world positions from depth, which takes the
// camera's inverse matrices), and the view-projection a light sees its
// shadow map through. Column-major, as WGSL's mat4x4<f32> is laid out:
// element (row r, column c) is m[c * 4 + r].
#pragma once

#include <array>
#include <optional>

namespace qv::scene_lights {

using Mat4 = std::array<float, 16>;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

// The nearest float to pi, and degrees to radians with the factor rounded
// to a float, as the lights' stored angles are.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kRadiansPerDegree = 0.017453292f;

inline constexpr Mat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Mat4 multiply(const Mat4& a, const Mat4& b) noexcept;
Vec4 transform(const Mat4& m, const Vec4& v) noexcept;
// Nothing for a singular matrix (or one with a non-finite element).
std::optional<Mat4> inverse(const Mat4& m) noexcept;

// A right-handed view matrix looking from `eye` at `target`; `up` is
// replaced by another axis when it is parallel to the line of sight.
Mat4 look_at(const Vec3& eye, const Vec3& target, const Vec3& up) noexcept;
// A perspective projection onto WebGPU's depth range [0, 1].
Mat4 perspective(float fov_y_radians, float aspect, float z_near, float z_far) noexcept;

Vec3 cross(const Vec3& a, const Vec3& b) noexcept;
float dot(const Vec3& a, const Vec3& b) noexcept;
float length(const Vec3& v) noexcept;

}  // namespace qv::scene_lights
