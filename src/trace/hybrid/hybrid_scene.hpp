// What the hybrid kernel traces from a scene besides terrain: a triangle
// mesh uploaded once as three storage buffers (vertices, indices, BVH
// nodes, in the mesh atlas's records), and an SDF scene, which reaches the
// kernel as compiled text (sdf_kernel.hpp); its two buffers are placeholders
// the kernel's layout binds but never reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "mesh/sdf/sdf_scene.hpp"
#include "mesh/triangle_mesh/indexed_mesh.hpp"
#include "trace/mesh_atlas/records.hpp"

namespace qv::trace::hybrid {

// The engine's indexed mesh of the atlas's 16-byte vertex record (the
// storage buffer's bytes, so not the attribute arrays of TriangleMesh), with
// the BVH built over its triangles.
struct HybridMesh : mesh::IndexedMesh<trace::mesh_atlas::Vertex> {
    std::vector<trace::mesh_atlas::BvhNode> bvh_nodes;
};

struct SdfBuffers {
    gpu::resources::TrackedBuffer primitives;
    gpu::resources::TrackedBuffer nodes;
    std::uint64_t primitive_count = 0;
    std::uint32_t node_count = 0;
};

struct MeshBuffers {
    gpu::resources::TrackedBuffer vertex_buffer;
    gpu::resources::TrackedBuffer index_buffer;
    gpu::resources::TrackedBuffer bvh_buffer;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    std::uint32_t bvh_node_count = 0;
};

struct HybridScene {
    mesh::sdf::SdfScene sdf;
    std::optional<HybridMesh> mesh;
    std::optional<SdfBuffers> sdf_buffers;
    std::optional<MeshBuffers> mesh_buffers;

    // Makes the SDF placeholders (again on every call) and uploads the mesh
    // the first time only; a mesh without vertices uploads nothing. Buffers
    // already stored stay valid when a later step fails.
    Result<void> prepare_gpu_resources();

    // Bindings 0, 1, 2: the vertex, index and BVH buffers, whole; without
    // mesh buffers all three bind the shared placeholder.
    Result<std::vector<WGPUBindGroupEntry>> get_mesh_bind_entries() const;
};

// The process's 64-byte storage buffer for bindings a kernel declares but a
// scene leaves empty; made on first use and kept for the process.
Result<const gpu::resources::TrackedBuffer*> placeholder_storage_buffer();

}  // namespace qv::trace::hybrid
