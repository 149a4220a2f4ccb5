/*
 * Packs triangle meshes and their BVHs into four shared arrays and uploads them as storage
 * buffers. Packing makes two passes: the first checks each mesh and sums the sizes, the second
 * writes vertices, reordered triangles, reversed nodes and a descriptor per mesh. Since the checks
 * finish before anything is written, the second pass can index the meshes and narrow its counts to
 * 32 bits without testing again. The descriptors' offsets are what lets indices stay local to a
 * mesh.
 */
#include "trace/mesh_atlas/upload.hpp"

#include <limits>
#include <string>

#include "gpu/webgpu/buffers.hpp"

namespace qv::trace::mesh_atlas {

namespace {

constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

Error atlas_error(std::size_t mesh, const std::string& what) {
    return Error::invalid_argument("mesh atlas: mesh " + std::to_string(mesh) + " " + what);
}

// An empty array still gets one zeroed record: a storage binding must hold
// at least one element of the shader's array, and a mesh without triangles
// (an atlas of it alone has no nodes) is a valid, empty scene.
template <class T>
Result<gpu::resources::TrackedBuffer> create_with(const gpu::Device& device, std::string label, const std::vector<T>& values) {
    const T placeholder{};
    const std::span<const T> records = values.empty() ? std::span<const T>(&placeholder, 1) : std::span<const T>(values);
    return gpu::resources::tracked_create_buffer_init(
        device, {std::move(label), gpu::bytes_of(records), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst});
}

}  // namespace

Result<AtlasArrays> pack_mesh_atlas(std::span<const AtlasMesh> meshes) {
    // Summed in 64 bits so that a total past the 32-bit range is seen and does not wrap.
    std::uint64_t total_nodes = 0, total_triangles = 0, total_vertices = 0;
    for (std::size_t k = 0; k < meshes.size(); ++k) {
        const AtlasMesh& m = meshes[k];
        const std::uint64_t triangles = m.mesh.triangle_count();
        // Descriptors advance by the mesh's triangles and the index array by
        // the order's entries: they must agree or later meshes shift.
        if (m.bvh.indices.size() != triangles)
            return unexpected(atlas_error(k, "triangle order holds " + std::to_string(m.bvh.indices.size()) +
                                                 " entries for " + std::to_string(triangles) + " triangles"));
        // Each entry is later used as 3 * t + corner into the mesh's index array, so it must be
        // below the triangle count.
        for (std::uint32_t t : m.bvh.indices)
            if (t >= triangles)
                return unexpected(atlas_error(k, "triangle order names triangle " + std::to_string(t) + " of " +
                                                     std::to_string(triangles)));
        total_nodes += m.bvh.nodes.size();
        total_triangles += triangles;
        total_vertices += m.mesh.vertex_count();
        // Tested after each mesh, so the error names the one that crossed the line. The index
        // array is the tightest for triangles: three entries each allow at most 1431655765 of them
        // in the atlas.
        if (total_nodes > kMaxIndex || 3 * total_triangles > kMaxIndex || total_vertices > kMaxIndex ||
            3 * static_cast<std::uint64_t>(m.bvh.indices.size()) > kMaxIndex)
            return unexpected(atlas_error(k, "takes the atlas beyond 32-bit indices"));
    }

    AtlasArrays arrays;
    arrays.vertices.reserve(total_vertices);
    arrays.indices.reserve(3 * total_triangles);
    arrays.nodes.reserve(total_nodes);
    arrays.descs.reserve(meshes.size());
    // Running totals, which are also the offsets where the next mesh's slices begin.
    std::uint32_t nodes = 0, triangles = 0, vertices = 0;
    for (const AtlasMesh& m : meshes) {
        for (const auto& p : m.mesh.positions) arrays.vertices.push_back({{p[0], p[1], p[2]}, 0.0f});
        // Writes the triangles in the order the tree refers to them: an order of 2, 0 stores the
        // corners of triangle 2, then those of triangle 0. The vertex numbers remain local to the
        // mesh.
        for (std::uint32_t t : m.bvh.indices)
            for (int corner = 0; corner < 3; ++corner) arrays.indices.push_back(m.mesh.indices[3 * t + corner]);
        const auto count = static_cast<std::uint32_t>(m.bvh.nodes.size());
        // With 5 nodes the root moves from 4 to 0 and node 1 to 3. An index outside the tree is
        // passed through, as the subtraction would wrap below zero.
        const auto reversed = [count](std::uint32_t index) { return index < count ? count - 1 - index : index; };
        // Counts down with an unsigned index: the test comes before the decrement, so node 0 is
        // included and an empty tree adds nothing.
        for (std::uint32_t k = count; k-- > 0;) {
            const mesh::bvh::CpuBvhNode& from = m.bvh.nodes[k];
            BvhNode node;
            for (int axis = 0; axis < 3; ++axis) {
                node.aabb_min[axis] = from.aabb_min[axis];
                node.aabb_max[axis] = from.aabb_max[axis];
            }
            node.flags = from.flags;
            // A leaf holds a first triangle and a count, which the reversal of nodes does not
            // affect; only an inner node's children are renumbered.
            node.left = from.is_leaf() ? from.left : reversed(from.left);
            node.right = from.is_leaf() ? from.right : reversed(from.right);
            arrays.nodes.push_back(node);
        }
        const auto triangle_count = static_cast<std::uint32_t>(m.mesh.triangle_count());
        const auto vertex_count = static_cast<std::uint32_t>(m.mesh.vertex_count());
        // Recorded before the totals advance. If the first mesh has 3 nodes, 2 triangles and 4
        // vertices, the second starts at 3, 2 and 4. The triangle offset counts triangles, so its
        // place in the index array is three times that.
        arrays.descs.push_back({nodes, count, triangles, triangle_count, vertices, vertex_count, 0, 0});
        nodes += count;
        triangles += triangle_count;
        vertices += vertex_count;
    }
    return arrays;
}

namespace upload {

Result<MeshAtlas> build_mesh_atlas(const gpu::Device& device, std::span<const AtlasMesh> meshes) {
    auto arrays = pack_mesh_atlas(meshes);
    if (!arrays.ok()) return unexpected(arrays.error());
    auto vertices = create_with(device, "atlas-vertex-buffer", arrays->vertices);
    if (!vertices.ok()) return unexpected(vertices.error());
    auto indices = create_with(device, "atlas-index-buffer", arrays->indices);
    if (!indices.ok()) return unexpected(indices.error());
    auto nodes = create_with(device, "atlas-bvh-buffer", arrays->nodes);
    if (!nodes.ok()) return unexpected(nodes.error());
    auto descs = create_with(device, "atlas-blas-descs", arrays->descs);
    if (!descs.ok()) return unexpected(descs.error());
    // The count is that of the meshes given, so it is 0 for an empty atlas even though the
    // descriptor buffer then holds one zeroed record.
    return MeshAtlas{std::move(*vertices), std::move(*indices), std::move(*nodes), std::move(*descs),
                     static_cast<std::uint32_t>(meshes.size())};
}

}  // namespace upload

}  // namespace qv::trace::mesh_atlas
