// Directions across a path, shared by ribbons and tubes. A direction t gets
// its sideways vector from the world's up axis first (Z x t), falling back
// to Y x t and then X x t when t runs (nearly) along the axis tried, so a
// path in any direction has a defined side.
#pragma once

#include <utility>

#include "foundation/math/vector.hpp"

namespace qv::mesh::paths {

using Vec3 = foundation::math::Vector3<float>;

// v / |v|, or the zero vector when that is not finite (a zero or an
// infinite length, a NaN component).
Vec3 unit_or_zero(Vec3 v) noexcept;

// A unit vector across t: Z x t, else Y x t, else X x t, the first whose
// squared length reaches 1e-6, divided by its length. A zero (or NaN) t
// has no side: the zero vector.
Vec3 path_side(Vec3 t) noexcept;

// The side of t as normal n and the binormal b = t x n made unit (both
// zero when t is).
std::pair<Vec3, Vec3> safe_normal_from_tangent(Vec3 t) noexcept;

}  // namespace qv::mesh::paths
