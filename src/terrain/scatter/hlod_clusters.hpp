// Hierarchical level of detail for scatter: instances whose positions share
// a grid cell are merged into one mesh, simplified, and drawn as a single
// cluster in place of its instances when the camera is far from it.
#pragma once

#include <array>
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

// Per batch axis, how much more a level draw scales the mesh than the
// batch-to-render transform T scales that axis: mesh_scale[a] over the
// length of T's column a (1 where that length is zero or not finite). A
// level draw places an instance at T (t, 1) and scales its mesh by
// mesh_scale along T's axes; a cluster in batch space drawn by T matches it
// when its instances' 3 x 3 blocks are scaled row by row by these factors
// (hlod_scaled_transforms). For the terrain's T, which keeps the height
// unscaled while the mesh is scaled by s on every axis, they are (1, s, 1).
foundation::math::Vec3 hlod_axis_factors(const foundation::math::Mat4& batch_to_render,
                                         const foundation::math::Vec3& mesh_scale) noexcept;

// The instance matrices with row a of their 3 x 3 block times factors[a];
// translations and the last row unchanged.
std::vector<foundation::math::Mat4> hlod_scaled_transforms(std::span<const foundation::math::Mat4> transforms,
                                                           const foundation::math::Vec3& factors);

// A mesh point placed by an instance matrix.
foundation::math::Vec3 transform_point(const foundation::math::Mat4& m, const foundation::math::Vec3& p) noexcept;

}  // namespace qv::terrain::scatter
