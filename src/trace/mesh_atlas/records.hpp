// The mesh atlas's GPU records, byte for byte as the traversal kernels
// declare them (src/shaders/path_tracing/records.wgsl).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::trace::mesh_atlas {

struct Vertex {
    float position[3] = {};
    float pad = 0.0f;
};

// A leaf (flags bit 0) names triangles [left, left + right) of its mesh; an
// inner node its two children. All indices are local to the node's mesh.
struct BvhNode {
    float aabb_min[3] = {};
    std::uint32_t left = 0;
    float aabb_max[3] = {};
    std::uint32_t right = 0;
    std::uint32_t flags = 0;
    std::uint32_t pad = 0;
    std::uint32_t pad_tail[2] = {};
};

// Where one mesh's slices of the four arrays begin, and how long they are.
struct BlasDesc {
    std::uint32_t node_offset = 0;
    std::uint32_t node_count = 0;
    std::uint32_t tri_offset = 0;
    std::uint32_t tri_count = 0;
    std::uint32_t vtx_offset = 0;
    std::uint32_t vtx_count = 0;
    std::uint32_t pad0 = 0;
    std::uint32_t pad1 = 0;
};

static_assert(sizeof(Vertex) == 16);
static_assert(sizeof(BvhNode) == 48);
static_assert(offsetof(BvhNode, left) == 12);
static_assert(offsetof(BvhNode, aabb_max) == 16);
static_assert(offsetof(BvhNode, right) == 28);
static_assert(offsetof(BvhNode, flags) == 32);
static_assert(offsetof(BvhNode, pad) == 36);
static_assert(sizeof(BlasDesc) == 32);
static_assert(offsetof(BlasDesc, vtx_count) == 20);

}  // namespace qv::trace::mesh_atlas
