/*
 * Scans an index list for the first entry that names no vertex; the mesh overload passes its own
 * indices and position count.
 */
#include "mesh/triangle_mesh/index_range.hpp"

#include <string>

namespace qv::mesh {

Result<void> check_indices_in_range(std::span<const std::uint32_t> indices, std::size_t n) {
    // With 3 vertices, 2 passes and 3 fails.
    for (const std::uint32_t i : indices)
        if (i >= n)
            return unexpected(Error::invalid_argument("index " + std::to_string(i) + " out of range for " +
                                                      std::to_string(n) + " vertices"));
    return {};
}

Result<void> check_indices_in_range(const TriangleMesh& mesh) {
    return check_indices_in_range(mesh.indices, mesh.vertex_count());
}

}  // namespace qv::mesh
