#include "mesh/simplify/simplify_mesh.hpp"

#include <meshoptimizer.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/util/number_text.hpp"

namespace qv::mesh {

namespace {

// Collapses may move the surface by up to this share of the mesh's extent:
// the triangle budget, not the error, is what bounds the result.
constexpr float kSimplifyMaxRelativeError = 1.0f;

Result<void> check_simplify_input(const TriangleMesh& mesh) {
    const std::size_t vertex_count = mesh.positions.size();
    for (std::uint32_t index : mesh.indices) {
        if (index >= vertex_count) {
            return unexpected(Error::invalid_argument("mesh index " + std::to_string(index) + " is out of range for " +
                                           std::to_string(vertex_count) + " vertices"));
        }
    }
    for (const auto& p : mesh.positions) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return unexpected(Error::invalid_argument("mesh positions must be finite to be simplified"));
    }
    return {};
}

}  // namespace

Result<TriangleMesh> simplify_mesh(const TriangleMesh& mesh, float target_ratio) {
    if (!(target_ratio > 0.0f && target_ratio <= 1.0f))
        return unexpected(Error::invalid_argument("target_ratio must be in (0.0, 1.0], got " + util::plain_number(target_ratio)));
    QV_TRY(check_simplify_input(mesh));

    const std::size_t index_count = mesh.indices.size() - mesh.indices.size() % 3;
    const std::size_t vertex_count = mesh.positions.size();
    const auto triangles = static_cast<double>(index_count / 3);
    const auto target_index_count = static_cast<std::size_t>(std::floor(triangles * target_ratio)) * 3;

    std::vector<unsigned int> kept(index_count);
    std::size_t kept_count = 0;
    if (index_count > 0) {
        kept_count = meshopt_simplify(kept.data(), mesh.indices.data(), index_count, mesh.positions.front().data(),
                                      vertex_count, sizeof(mesh.positions.front()), target_index_count,
                                      kSimplifyMaxRelativeError, 0, nullptr);
    }
    kept.resize(kept_count);

    // Renumber the vertices the kept triangles use, in first-use order.
    std::vector<unsigned int> remap(vertex_count);
    const std::size_t unique = kept_count == 0 ? 0
                                               : meshopt_optimizeVertexFetchRemap(remap.data(), kept.data(), kept_count,
                                                                                  vertex_count);
    const bool with_normals = !mesh.normals.empty() && mesh.normals.size() == vertex_count;
    TriangleMesh out;
    out.positions.resize(unique);
    if (with_normals) out.normals.resize(unique);
    for (std::size_t v = 0; v < vertex_count && unique > 0; ++v) {
        const unsigned int to = remap[v];
        if (to == ~0u) continue;
        out.positions[to] = mesh.positions[v];
        if (with_normals) out.normals[to] = mesh.normals[v];
    }
    out.indices.reserve(kept_count);
    for (unsigned int index : kept) out.indices.push_back(remap[index]);
    return out;
}

}  // namespace qv::mesh
