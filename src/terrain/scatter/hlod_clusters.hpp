// Hierarchical level of detail for scatter: instances whose positions share
// a grid cell are merged into one mesh, simplified, and drawn as a single
// cluster in place of its instances when the camera is far from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "terrain/scatter/batch_config.hpp"
#include "terrain/scatter/level_geometry.hpp"

namespace qv::terrain::scatter {

// One simplified cluster mesh in batch space with its bounding sphere.
struct HlodClusterMesh : ScatterMesh {
    foundation::math::Vec3 centre{};
    float radius = 0.0f;
};

struct HlodClusterSet {
    std::vector<HlodClusterMesh> clusters;
    // Per instance: the cluster that stands in for it, if any.
    std::vector<std::optional<std::uint32_t>> instance_cluster;
};

// The grid cell of a position: each coordinate divided by the cell size,
// floored and saturated to 32-bit integers (NaN becomes 0).
std::array<std::int32_t, 3> hlod_cell(const foundation::math::Vec3& position, float cluster_radius) noexcept;

// Groups the instances by cell (cells of one instance make no cluster),
// merges the source mesh placed by every instance of a cell (normals by the
// inverse transpose, renormalised), simplifies it to ceil(ratio x its
// triangles) (below ratio 1 the simplifier recomputes the normals from the
// reduced surface) and measures its bounding sphere. Clusters come in
// ascending cell order. A simplification failure ends everything: "HLOD
// cluster simplification failed: " and the simplifier's message. A cluster
// with nothing to draw (a source without triangles) is dropped and its
// instances go back to being drawn one by one.
Result<HlodClusterSet> build_hlod_clusters(const mesh::TriangleMesh& source, std::span<const foundation::math::Mat4> transforms,
                                           const HlodConfig& config);

// A mesh point placed by an instance matrix.
foundation::math::Vec3 transform_point(const foundation::math::Mat4& m, const foundation::math::Vec3& p) noexcept;

}  // namespace qv::terrain::scatter
