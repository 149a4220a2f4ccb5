/*
 * Builds the frame across a path direction; input without a usable direction collapses to zero
 * vectors, which callers can test for, instead of NaN.
 */
#include "mesh/paths/path_frame.hpp"

namespace qv::mesh::paths {

namespace {

constexpr float kParallelSquared = 1e-6f;

}  // namespace

Vec3 unit_or_zero(Vec3 v) noexcept {
    const Vec3 u = foundation::math::normalize_by_division(v);
    return foundation::math::all_finite(u) ? u : Vec3{0.0f, 0.0f, 0.0f};
}

Vec3 path_side(Vec3 t) noexcept {
    Vec3 n = foundation::math::cross(Vec3{0.0f, 0.0f, 1.0f}, t);
    // For t = (0, 0, 1) the first product vanishes and this one gives (1, 0, 0).
    if (foundation::math::dot(n, n) < kParallelSquared) n = foundation::math::cross(Vec3{0.0f, 1.0f, 0.0f}, t);
    if (foundation::math::dot(n, n) < kParallelSquared) n = foundation::math::cross(Vec3{1.0f, 0.0f, 0.0f}, t);
    return unit_or_zero(n);
}

std::pair<Vec3, Vec3> safe_normal_from_tangent(Vec3 t) noexcept {
    const Vec3 n = path_side(t);
    return {n, unit_or_zero(foundation::math::cross(t, n))};
}

}  // namespace qv::mesh::paths
