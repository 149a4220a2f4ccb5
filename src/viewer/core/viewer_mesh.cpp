/*
 * Packs triangle meshes into the interleaved vertices that mesh_vertex_layout describes to the
 * GPU. upload_vertices keeps positions as they are and fills in missing data vertex by vertex,
 * while SceneMesh::extend_with_mesh bakes a transform into the vertices and appends them. The two
 * paths share no state and leave their input mesh unchanged. Successive extend calls build up one
 * list.
 */
#include "viewer/core/viewer_mesh.hpp"

#include <cmath>

#include "foundation/math/normal_matrix.hpp"
#include "mesh/displacement/recompute_normals.hpp"

namespace qv::viewer {

gpu::VertexBufferLayout mesh_vertex_layout() {
    gpu::VertexBufferLayout layout;
    layout.stride = sizeof(MeshVertex);
    layout.step = WGPUVertexStepMode_Vertex;
    // Each entry is format, byte offset and shader location. The offsets follow the field sizes of
    // MeshVertex: 12 bytes of position, 12 of normal and 8 of uv put rough_metal at 32, so a
    // reordered field needs a new offset here.
    layout.attributes = {
        {WGPUVertexFormat_Float32x3, 0, 0},
        {WGPUVertexFormat_Float32x3, 12, 1},
        {WGPUVertexFormat_Float32x2, 24, 2},
        {WGPUVertexFormat_Float32x2, 32, 3},
    };
    return layout;
}

std::vector<MeshVertex> upload_vertices(const mesh::TriangleMesh& mesh) {
    // A mesh without a normal per vertex (an OBJ of positions and faces)
    // is lit with smooth area-weighted normals of its triangles, not as one
    // flat surface facing up.
    std::vector<std::array<float, 3>> computed;
    if (mesh.normals.size() != mesh.positions.size()) {
        mesh::TriangleMesh shaded;
        shaded.positions = mesh.positions;
        shaded.indices = mesh.indices;
        // On failure computed stays empty and the loop falls back to the up vector. With 10
        // positions and 4 normals, vertices 0 to 3 keep their own and 4 to 9 take computed ones.
        if (mesh::displacement::recompute_normals(shaded)) computed = std::move(shaded.normals);
    }
    std::vector<MeshVertex> out;
    out.reserve(mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        MeshVertex v;
        v.position = mesh.positions[i];
        // The mesh's own normal where it has one.
        v.normal = i < mesh.normals.size()  ? mesh.normals[i]
                   : i < computed.size()    ? computed[i]
                                            : std::array<float, 3>{0.0f, 1.0f, 0.0f};
        v.uv = i < mesh.uvs.size() ? mesh.uvs[i] : std::array<float, 2>{0.0f, 0.0f};
        v.rough_metal = {0.5f, 0.0f};
        out.push_back(v);
    }
    return out;
}

void SceneMesh::extend_with_mesh(const mesh::TriangleMesh& mesh, const foundation::math::Mat4& transform, float roughness) {
    // Taken before anything is appended, or the offset would count the new vertices too.
    const auto base = static_cast<std::uint32_t>(vertices.size());
    const std::size_t count = mesh.positions.size();
    const bool has_normals = mesh.normals.size() == count;
    const bool has_uvs = mesh.uvs.size() == count;
    const foundation::math::Mat3 nm = foundation::math::normal_matrix(transform);
    vertices.reserve(vertices.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& p = mesh.positions[i];
        MeshVertex v;
        for (int r = 0; r < 3; ++r)
            v.position[r] = transform.at(r, 0) * p[0] + transform.at(r, 1) * p[1] + transform.at(r, 2) * p[2] +
                            transform.at(r, 3);
        const std::array<float, 3> n = has_normals ? mesh.normals[i] : std::array<float, 3>{0.0f, 1.0f, 0.0f};
        const foundation::math::Vec3 t = nm * foundation::math::Vec3{n[0], n[1], n[2]};
        const float inv = 1.0f / std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
        // A zero length gives an infinite inv, an infinite length gives 0 and NaN stays NaN; all
        // three fail this test.
        if (std::isfinite(inv) && inv > 0.0f)
            v.normal = {t.x * inv, t.y * inv, t.z * inv};
        else
            v.normal = {0.0f, 0.0f, 0.0f};
        v.uv = has_uvs ? mesh.uvs[i] : std::array<float, 2>{0.0f, 0.0f};
        v.rough_metal = {roughness, 0.0f};
        vertices.push_back(v);
    }
    indices.reserve(indices.size() + mesh.indices.size());
    // With 100 vertices already held, index 5 of the new mesh becomes 105.
    for (std::uint32_t index : mesh.indices) indices.push_back(index + base);
}

}  // namespace qv::viewer
