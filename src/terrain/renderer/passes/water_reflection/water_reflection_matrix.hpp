// The matrix product of the planar water reflection's mirrored camera, with
// one fixed order of single-precision operations so that every build and
// device composes the same reflection matrix bit for bit.
#pragma once

#include <array>

#include "render/camera/mat4.hpp"

namespace qv::terrain_renderer {

// Four groups of four floats; the engine stores columns.
using Mat4Groups = std::array<std::array<float, 4>, 4>;

// c[i][j] = sum over k of a[i][k] * b[k][j], each group started from zero
// and accumulated k = 0..3 as separate products and sums (never fused).
// With column storage the result is the product b * a: b applied after a.
Mat4Groups mul_mat4(const Mat4Groups& a, const Mat4Groups& b) noexcept;

// The camera's column-major matrices as groups (one group a column), and back.
Mat4Groups mat4_groups(const camera::Mat4& m) noexcept;
camera::Mat4 mat4_of_groups(const Mat4Groups& g) noexcept;

}  // namespace qv::terrain_renderer
