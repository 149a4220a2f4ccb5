/*
 * Rebuilds normals in two passes: the first adds each triangle's cross product to its three
 * corners and counts the uses, the second averages and normalises per vertex. The mesh is written
 * only after the index check has passed.
 */
#include "mesh/displacement/recompute_normals.hpp"

#include <cmath>
#include <vector>

#include "foundation/math/vector.hpp"
#include "mesh/triangle_mesh/index_range.hpp"

namespace qv::mesh::displacement {

Result<void> recompute_normals(TriangleMesh& mesh) {
    using V = foundation::math::Vector3<float>;
    const std::size_t whole = mesh.triangle_count() * 3;
    QV_TRY(check_indices_in_range(std::span<const std::uint32_t>(mesh.indices).first(whole), mesh.vertex_count()));
    const std::size_t n = mesh.vertex_count();
    std::vector<V> sums(n, V{0, 0, 0});
    std::vector<std::uint32_t> counts(n, 0);
    for (std::size_t k = 0; k < whole; k += 3) {
        const std::uint32_t i0 = mesh.indices[k], i1 = mesh.indices[k + 1], i2 = mesh.indices[k + 2];
        const V p0 = foundation::math::from_array(mesh.positions[i0]);
        // The cross product's length is twice the triangle's area, so larger triangles pull the
        // shared normal further towards their own.
        const V face =
            foundation::math::cross(foundation::math::from_array(mesh.positions[i1]) - p0, foundation::math::from_array(mesh.positions[i2]) - p0);
        for (const std::uint32_t v : {i0, i1, i2}) {
            sums[v] = sums[v] + face;
            ++counts[v];
        }
    }
    mesh.normals.assign(n, {0.0f, 0.0f, 1.0f});
    for (std::size_t v = 0; v < n; ++v) {
        const float count = static_cast<float>(counts[v] == 0 ? 1 : counts[v]);
        const V mean{sums[v].x / count, sums[v].y / count, sums[v].z / count};
        const float squared = foundation::math::dot(mean, mean);
        // False for NaN as well as for zero, so such a vertex keeps the (0, 0, 1) assigned above
        // instead of being divided by a useless length.
        if (squared > 0.0f) {
            const float len = std::sqrt(squared);
            mesh.normals[v] = {mean.x / len, mean.y / len, mean.z / len};
        }
    }
    return {};
}

}  // namespace qv::mesh::displacement
