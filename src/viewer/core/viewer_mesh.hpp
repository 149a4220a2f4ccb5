// The viewer's one mesh on the CPU: the 40-byte vertex its G-buffer,
// overlay and shadow pipelines read, the vertices an uploaded mesh becomes,
// and SceneMesh, which merges several meshes, each under its own transform
// and roughness, into one vertex and index list.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/math/matrix.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::viewer {

struct MeshVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<float, 2> uv{};
    std::array<float, 2> rough_metal{};  // roughness, metallic
};
static_assert(sizeof(MeshVertex) == 40);

// One buffer, stride 40, per vertex: locations 0 position, 1 normal, 2 uv,
// 3 roughness and metallic.
gpu::VertexBufferLayout mesh_vertex_layout();

// The vertices an upload makes: a normal or uv where the mesh has one for
// that vertex, else (0, 1, 0) and (0, 0); roughness 0.5, metallic 0.
std::vector<MeshVertex> upload_vertices(const mesh::TriangleMesh& mesh);

struct SceneMesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;

    // Appends the mesh under the affine transform (its fourth row is not
    // used): positions through it, normals through the inverse transpose
    // of its upper 3 x 3 and normalised ((0, 0, 0) where that is
    // undefined). Normals and uvs count only when every vertex has one.
    // Indices are offset by the vertices already held.
    void extend_with_mesh(const mesh::TriangleMesh& mesh, const foundation::math::Mat4& transform, float roughness);
};

}  // namespace qv::viewer
