// Subdivision whose level count comes from measures of the input mesh
// instead of the caller: halvings until the longest edge is within a limit,
// and steps of a threshold for the sharpest fold between two triangles. The
// whole mesh is then refined uniformly, so no cracks and no transition
// triangles appear.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "foundation/core/error.hpp"
#include "mesh/topology/subdivide.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::topology {

struct AdaptiveSubdivision {
    // A criterion is off when absent, zero, negative or NaN.
    std::optional<float> edge_length_limit;
    std::optional<float> curvature_threshold;  // radians
    std::uint32_t max_levels = 3;
    bool preserve_boundary = true;
};

// The level count the measures ask for, before the max_levels cap:
// ceil(log2(longest edge / limit)) when the longest edge is above the
// limit; ceil(fold / threshold) - 1 when the largest angle between the
// normals of the first two triangles on an edge is above the threshold;
// the larger of the two. Counts saturate at the 32-bit limit. A triangle
// naming a vertex past the vertex count, while a criterion is measured:
// "index {i} out of range for {n} vertices".
Result<std::uint32_t> choose_subdivision_levels(const TriangleMesh& mesh, const AdaptiveSubdivision& options);

// The mesh unchanged when no level is asked for (or max_levels is 0), else
// subdivide_triangles_with_options with min(levels, max_levels) levels.
Result<TriangleMesh> subdivide_adaptive(const TriangleMesh& mesh, const AdaptiveSubdivision& options,
                                        std::span<const CreasePair> creases);

}  // namespace qv::mesh::topology
