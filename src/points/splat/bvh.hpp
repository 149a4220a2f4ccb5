// Axis-aligned boxes and the binary box hierarchy built over them by median
// splits, stored as flat 32-byte node records in pre-order that a GPU
// traversal reads without conversion.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::points::splat {

struct Aabb {
    std::array<float, 3> min{};
    std::array<float, 3> max{};

    // Finite corners with min <= max on every axis.
    bool is_valid() const noexcept;
};

// One node as the GPU reads it (little-endian, no padding). Interior node:
// `a` and `b` are the positions of the left and right child. Leaf: `a` is the
// first position of its range in the index array, and `b` carries
// kLeafFlag | count (count in bits 0..27; bits 28..30 are left 0 here and
// free for a caller's kind tag).
struct FusionNode {
    std::array<float, 3> aabb_min{};
    std::uint32_t a = 0;
    std::array<float, 3> aabb_max{};
    std::uint32_t b = 0;

    static constexpr std::uint32_t kLeafFlag = 0x80000000u;
    static constexpr std::uint32_t kCountMask = 0x0FFFFFFFu;

    bool is_leaf() const noexcept { return (b & kLeafFlag) != 0; }
    std::uint32_t leaf_count() const noexcept { return b & kCountMask; }
};
static_assert(sizeof(FusionNode) == 32, "FusionNode is a 32-byte GPU record");

struct Bvh {
    std::vector<FusionNode> nodes;     // root at position 0
    std::vector<std::uint32_t> indices;  // primitive indices; leaves cover contiguous ranges

    // Node levels: 0 when empty, 1 for a single leaf.
    std::uint32_t depth() const;
};

// Builds the hierarchy over `boxes`; leaves hold at most `leaf_size`
// primitives (a leaf size of 0 is taken as 1). No boxes give an empty Bvh.
Bvh build_bvh(std::span<const Aabb> boxes, std::uint32_t leaf_size);

// Widens [lo, hi] by [low, high] per axis; a NaN component never replaces
// the running value.
void widen_bounds(std::array<float, 3>& lo, std::array<float, 3>& hi, const std::array<float, 3>& low,
                  const std::array<float, 3>& high) noexcept;

// The IEEE 754 total order of floats as an unsigned key: -NaN < -inf < ... <
// -0 < +0 < ... < +inf < +NaN.
std::uint32_t total_order_key(float value) noexcept;

}  // namespace qv::points::splat
