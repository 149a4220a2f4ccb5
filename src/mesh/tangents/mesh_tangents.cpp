/*
 * Adds each triangle's uv gradient to its three corners, then turns the sum at every vertex into
 * one tangent with a sign. The first pass fills two arrays indexed by vertex, and the second reads
 * just those sums and the stored normals.
 */
#include "mesh/tangents/mesh_tangents.hpp"

#include <cmath>

#include "foundation/math/vector.hpp"
#include "mesh/triangle_mesh/index_range.hpp"

namespace qv::mesh::tangents {

namespace {
using Vec3 = foundation::math::Vector3<float>;
}  // namespace

Result<std::vector<Tangent>> generate_tangents(const TriangleMesh& mesh) {
    const std::size_t n = mesh.vertex_count();
    std::vector<Tangent> defaults(n, kDefaultTangent);
    if (mesh.uvs.size() != n || mesh.indices.size() % 3 != 0) return defaults;
    // Must precede the loop, which indexes positions and uvs unchecked.
    QV_TRY(check_indices_in_range(mesh));

    std::vector<Vec3> sum_t(n, Vec3{0, 0, 0});
    std::vector<Vec3> sum_b(n, Vec3{0, 0, 0});
    for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        const std::uint32_t i0 = mesh.indices[k], i1 = mesh.indices[k + 1], i2 = mesh.indices[k + 2];
        const Vec3 p0 = foundation::math::from_array(mesh.positions[i0]);
        const Vec3 e1 = foundation::math::from_array(mesh.positions[i1]) - p0;
        const Vec3 e2 = foundation::math::from_array(mesh.positions[i2]) - p0;
        const auto& uv0 = mesh.uvs[i0];
        const float du1 = mesh.uvs[i1][0] - uv0[0], dv1 = mesh.uvs[i1][1] - uv0[1];
        const float du2 = mesh.uvs[i2][0] - uv0[0], dv2 = mesh.uvs[i2][1] - uv0[1];
        const float det = du1 * dv2 - dv1 * du2;
        if (std::fabs(det) < 1e-12f) continue;
        const float r = 1.0f / det;
        // Solves e1 = t * du1 + b * dv1 and e2 = t * du2 + b * dv2. With uv steps (1, 0) and (0,
        // 1), det is 1, so t = e1 and b = e2.
        const Vec3 t = (e1 * dv2 - e2 * dv1) * r;
        const Vec3 b = (e2 * du1 - e1 * du2) * r;
        for (const std::uint32_t v : {i0, i1, i2}) {
            sum_t[v] = sum_t[v] + t;
            sum_b[v] = sum_b[v] + b;
        }
    }
    // Tested after the triangles, so a bad index is still reported for a mesh without normals.
    if (mesh.normals.size() != n) return defaults;

    std::vector<Tangent> tangents(n);
    for (std::size_t v = 0; v < n; ++v) {
        const Vec3 normal = foundation::math::from_array(mesh.normals[v]);
        const Vec3 ortho = sum_t[v] - normal * foundation::math::dot(normal, sum_t[v]);
        const float len = foundation::math::length(ortho);
        const Vec3 t = len > 1e-20f ? Vec3{ortho.x / len, ortho.y / len, ortho.z / len} : Vec3{1, 0, 0};
        // Mirrored uvs give -1: normal (0, 0, 1) and t (1, 0, 0) cross to (0, 1, 0), which opposes
        // a sum_b of (0, -1, 0). A zero dot gives +1.
        const float w = foundation::math::dot(foundation::math::cross(normal, t), sum_b[v]) < 0.0f ? -1.0f : 1.0f;
        tangents[v] = {t.x, t.y, t.z, w};
    }
    return tangents;
}

}  // namespace qv::mesh::tangents
