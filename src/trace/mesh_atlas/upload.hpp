// The mesh atlas: triangle meshes with their BVHs packed into one vertex,
// one index, one node and one descriptor array for the path tracer's
// traversal. Meshes keep mesh-local indices; the descriptor of each mesh
// says where its slices begin, so one atlas serves any number of instances
// naming a mesh by its descriptor index.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "mesh/bvh/median_split_records.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "trace/mesh_atlas/records.hpp"

namespace qv::trace::mesh_atlas {

// A mesh and the tree build_bvh_cpu made over it.
struct AtlasMesh {
    const ::qv::mesh::TriangleMesh& mesh;
    const mesh::bvh::BvhCPU& bvh;
};

struct AtlasArrays {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle, in each tree's leaf order
    std::vector<BvhNode> nodes;
    std::vector<BlasDesc> descs;
};

// The four arrays, mesh after mesh. The builder lists a tree's nodes
// children first with the root last, while traversal starts from a mesh's
// first node, so each mesh's nodes are stored in reverse order (root
// first) with their child indices renumbered to match. A triangle order
// naming a triangle the mesh lacks, or totals beyond 32-bit indices, are
// InvalidArgument errors.
Result<AtlasArrays> pack_mesh_atlas(std::span<const AtlasMesh> meshes);

struct MeshAtlas {
    gpu::resources::TrackedBuffer vertices;  // "atlas-vertex-buffer"
    gpu::resources::TrackedBuffer indices;   // "atlas-index-buffer"
    gpu::resources::TrackedBuffer nodes;     // "atlas-bvh-buffer"
    gpu::resources::TrackedBuffer descs;     // "atlas-blas-descs"
    std::uint32_t mesh_count = 0;
};

namespace upload {
// The packed arrays in four storage buffers, created in that order; the
// first failure is returned and the buffers made before it released. An
// empty array (meshes without triangles) is uploaded as one zeroed record.
Result<MeshAtlas> build_mesh_atlas(const gpu::Device& device, std::span<const AtlasMesh> meshes);
}  // namespace upload

}  // namespace qv::trace::mesh_atlas
