// Checking an indexed triangle mesh without changing it: indices past the
// vertices, degenerate triangles, coincident vertices and edges shared by
// more than two triangles, always all four and never stopping at the first
// issue. Open boundaries, winding, unused vertices and non-finite
// coordinates are not issues.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::topology {

struct IndexOutOfBoundsIssue {
    std::uint32_t index;
};
struct DegenerateTriangleIssue {
    std::size_t triangle;  // position of the group of three in the indices
};
struct DuplicateVertexIssue {
    std::size_t first;
    std::size_t duplicate;
};
struct NonManifoldEdgeIssue {
    std::array<std::uint32_t, 2> edge;  // smaller index first
    std::uint32_t count;
};
using MeshIssue = std::variant<IndexOutOfBoundsIssue, DegenerateTriangleIssue, DuplicateVertexIssue,
                               NonManifoldEdgeIssue>;

struct MeshStats {
    std::size_t vertex_count = 0;
    std::size_t triangle_count = 0;  // 0 without vertices
    std::array<float, 3> bbox_min{0.0f, 0.0f, 0.0f};
    std::array<float, 3> bbox_max{0.0f, 0.0f, 0.0f};
};

struct MeshValidationReport {
    bool ok = true;  // no issue found
    MeshStats stats;
    std::vector<MeshIssue> issues;
};

// Issues in the order of the checks: every out-of-range index (each time it
// occurs, a trailing partial triangle included), triangles with a repeated
// corner or a cross product of squared length at most 1e-12, vertices whose
// position rounds to the cell (1e-6 grid) of an earlier one, then edges
// used more than twice in ascending edge order. NaN coordinates do not
// widen the box. Only positions and indices are read.
MeshValidationReport validate_mesh(const TriangleMesh& mesh);

}  // namespace qv::mesh::topology
