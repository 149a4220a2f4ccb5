// Records of the median-split builder (build_bvh_cpu): the engine's triangle
// mesh in (mesh/triangle_mesh, positions and indices only), nodes in the
// path-tracing shaders' node layout out.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/bvh/types.hpp"

namespace qv::mesh::bvh {

// 40 bytes, byte for byte the shaders' {aabb_min, left, aabb_max, right,
// flags, _pad}. A leaf (flags bit 0) names [left, left + right) of the index
// list; an interior node names its two children.
struct CpuBvhNode {
    static constexpr std::uint32_t kLeafFlag = 1;

    foundation::math::Vec3 aabb_min{};
    std::uint32_t left = 0;
    foundation::math::Vec3 aabb_max{};
    std::uint32_t right = 0;
    std::uint32_t flags = 0;
    std::uint32_t pad = 0;

    bool is_leaf() const noexcept { return (flags & kLeafFlag) != 0; }
};
static_assert(sizeof(CpuBvhNode) == 40);

// A built median-split tree, nodes in post-order; the root is the last node.
struct BvhCPU {
    std::vector<CpuBvhNode> nodes;
    // Permutation of the mesh's triangles, in leaf order.
    std::vector<std::uint32_t> indices;
    BvhBounds world_bounds{};
    BvhBuildStats stats{};
};

}  // namespace qv::mesh::bvh
