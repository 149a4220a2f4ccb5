// Uploading the viewer's mesh: its vertices and indices into new buffers
// that replace the old ones only once both exist, the CPU copies, and the
// geometry bind group dropped so that the next frame rebuilds it.
#include <span>

#include "gpu/webgpu/buffers.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/core/viewer_mesh.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer {

const ViewerMesh& Viewer::mesh() const { return mesh_manager_->mesh(); }

bool Viewer::has_geometry_bind_group() const { return mesh_manager_->bind_group().has_value(); }

Result<void> Viewer::upload_mesh(const mesh::TriangleMesh& mesh) {
    if (mesh.positions.empty() || mesh.indices.empty())
        return unexpected(Error::invalid_argument("Mesh is empty (no vertices or indices)"));

    const std::vector<MeshVertex> vertices = upload_vertices(mesh);
    auto vb = gpu::resources::tracked_create_buffer_init(
        device(), gpu::BufferInitSpec{"viewer.ipc.mesh.vb",
                                      gpu::bytes_of(std::span<const MeshVertex>(vertices)), WGPUBufferUsage_Vertex});
    if (!vb) return unexpected(std::move(vb).error());
    auto ib = gpu::resources::tracked_create_buffer_init(
        device(), gpu::BufferInitSpec{"viewer.ipc.mesh.ib",
                                      gpu::bytes_of(std::span<const std::uint32_t>(mesh.indices)),
                                      WGPUBufferUsage_Index});
    if (!ib) return unexpected(std::move(ib).error());

    // A refused upload leaves the object where it was, transform included.
    mesh_manager_->object_transform() = ObjectTransform{};
    mesh_manager_->mesh().vertex_buffer = std::move(*vb);
    mesh_manager_->mesh().index_buffer = std::move(*ib);
    mesh_manager_->mesh().index_count = static_cast<std::uint32_t>(mesh.indices.size());
    mesh_manager_->mesh().vertex_count = static_cast<std::uint32_t>(mesh.positions.size());
    mesh_manager_->mesh().cpu_copy.positions = mesh.positions;
    mesh_manager_->mesh().cpu_copy.indices = mesh.indices;
    mesh_manager_->bind_group().reset();

    ipc_state::update_ipc_stats(true, mesh_manager_->mesh().vertex_count, mesh_manager_->mesh().index_count, true);
    print_line_out("[viewer] Uploaded mesh: " + std::to_string(mesh.positions.size()) + " vertices, " +
                   std::to_string(mesh.indices.size()) + " indices");
    return {};
}

}  // namespace qv::viewer
