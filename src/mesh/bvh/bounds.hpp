// Box arithmetic of the BVH builders. Every minimum and maximum ignores NaN:
// a NaN operand never replaces the other one, so one bad vertex coordinate
// cannot poison a box, and a bound that only ever met NaN stays infinite.
#pragma once

#include <cstdint>
#include <span>

#include "mesh/bvh/types.hpp"

namespace qv::mesh::bvh {

// Written as selects without branches: a NaN `a` fails a == a and yields b;
// a NaN `b` fails the comparison and yields a.
inline float min_ignoring_nan(float a, float b) noexcept { return (b < a || !(a == a)) ? b : a; }

inline float max_ignoring_nan(float a, float b) noexcept { return (b > a || !(a == a)) ? b : a; }

inline void grow(BvhBounds& box, const foundation::math::Vec3& point) noexcept {
    for (int axis = 0; axis < 3; ++axis) {
        box.min[axis] = min_ignoring_nan(box.min[axis], point[axis]);
        box.max[axis] = max_ignoring_nan(box.max[axis], point[axis]);
    }
}

inline void grow(BvhBounds& box, const BvhBounds& other) noexcept {
    for (int axis = 0; axis < 3; ++axis) {
        box.min[axis] = min_ignoring_nan(box.min[axis], other.min[axis]);
        box.max[axis] = max_ignoring_nan(box.max[axis], other.max[axis]);
    }
}

inline BvhBounds bounds_of(const foundation::math::Vec3& a, const foundation::math::Vec3& b, const foundation::math::Vec3& c) noexcept {
    BvhBounds box;
    grow(box, a);
    grow(box, b);
    grow(box, c);
    return box;
}

inline BvhBounds bounds_of(const Triangle& t) noexcept { return bounds_of(t.v0, t.v1, t.v2); }

// Union of the boxes named by `indices`.
inline BvhBounds union_of(std::span<const BvhBounds> boxes, std::span<const std::uint32_t> indices) noexcept {
    BvhBounds box;
    for (std::uint32_t index : indices) grow(box, boxes[index]);
    return box;
}

inline foundation::math::Vec3 extents(const BvhBounds& box) noexcept {
    return {box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]};
}

// A box with a negative extent on some axis holds no point (the empty box).
inline bool has_negative_extent(const BvhBounds& box) noexcept {
    const foundation::math::Vec3 e = extents(box);
    return e[0] < 0.0f || e[1] < 0.0f || e[2] < 0.0f;
}

inline float surface_area(const BvhBounds& box) noexcept {
    const foundation::math::Vec3 e = extents(box);
    return 2.0f * (e[0] * e[1] + e[1] * e[2] + e[2] * e[0]);
}

// Surface area for split costs: an empty side weighs nothing.
inline float surface_area_or_zero(const BvhBounds& box) noexcept {
    return has_negative_extent(box) ? 0.0f : surface_area(box);
}

}  // namespace qv::mesh::bvh
