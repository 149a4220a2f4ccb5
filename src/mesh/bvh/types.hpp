// Records shared by the two BVH builders and by their readers (the path
// tracers upload nodes unchanged, the picking system walks them on the CPU).
// Layouts are fixed: the GPU reads these bytes as they are.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/math/vector.hpp"

namespace qv::mesh::bvh {

// One triangle of a flat triangle list: first, second and third vertex.
struct Triangle {
    foundation::math::Vec3 v0{};
    foundation::math::Vec3 v1{};
    foundation::math::Vec3 v2{};
};
static_assert(sizeof(Triangle) == 36);

// An axis-aligned box laid out as two 16-byte rows (min, 0, max, 0). The
// empty box has min = +inf and max = -inf, so that any union with it is the
// other box.
struct BvhBounds {
    foundation::math::Vec3 min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
              std::numeric_limits<float>::infinity()};
    std::uint32_t pad0 = 0;
    foundation::math::Vec3 max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity()};
    std::uint32_t pad1 = 0;
};
static_assert(sizeof(BvhBounds) == 32);

// Node of the surface-area-heuristic tree (48 bytes). A leaf names the
// entries [first, first + count) of the index list; an interior node names
// its children, which sit side by side (right = left + 1).
struct BvhNode {
    static constexpr std::uint32_t kInterior = 0;
    static constexpr std::uint32_t kLeaf = 1;
    static constexpr std::uint32_t kReserved = 0xFFFFFFFFu;

    BvhBounds bounds{};
    std::uint32_t kind = kLeaf;
    std::uint32_t first_or_left = 0;
    std::uint32_t count_or_right = 0;
    std::uint32_t reserved = kReserved;

    bool is_leaf() const noexcept { return kind == kLeaf; }
};
static_assert(sizeof(BvhNode) == 48);

struct BuildOptions {
    // Kept for the path tracers' record layout; the builder does not read it.
    std::uint32_t method = 1;
    // A range of at most this many triangles becomes a leaf.
    std::uint32_t max_leaf_size = 4;
    // Constant term of a split's cost.
    float traversal_cost = 1.0f;
    // Cost of one triangle test; also the cost per triangle of a leaf.
    float intersection_cost = 1.0f;
    // Kept for the path tracers' record layout; the builder does not read it.
    bool prefer_gpu = true;
};

struct BvhBuildStats {
    // Index list plus node list.
    std::uint64_t memory_bytes = 0;
    float build_time_ms = 0.0f;
    std::uint32_t triangle_count = 0;
    std::uint32_t node_count = 0;
    std::uint32_t leaf_count = 0;
    std::uint32_t interior_count = 0;
    // Deepest depth reached; the root is at depth 0.
    std::uint32_t max_depth = 0;
    float mean_triangles_per_leaf = 0.0f;
};

// A built surface-area-heuristic tree; the root is the last node.
struct BvhHandle {
    std::vector<BvhNode> nodes;
    // Permutation of the input triangles, in leaf order.
    std::vector<std::uint32_t> indices;
    BvhBounds world_bounds{};
    BvhBuildStats stats{};
};

}  // namespace qv::mesh::bvh
