/*
 * Collects statistics and then runs four independent passes over the mesh, each appending to one
 * shared issue list, so the order of the passes is the order of the report. Later passes skip
 * triangles whose corners cannot be used instead of relying on earlier ones to stop. The mesh
 * counts as ok exactly when the list ends up empty.
 */
#include "mesh/topology/validate.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <algorithm>

namespace qv::mesh::topology {

namespace {

// The coincidence grid is fixed: positions this close count as one.
constexpr float kValidateCoincidenceQuantum = 1e-6f;

// Rounding selects the cell: 0.4e-6 falls into cell 0 together with 0, while 0.6e-6 falls into
// cell 1. NaN and values beyond 64 bits are handled first because converting them to an integer is
// undefined.
std::int64_t validate_cell_coordinate(float value) {
    const float q = std::round(value / kValidateCoincidenceQuantum);
    if (std::isnan(q)) return 0;
    if (q >= 9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::max();
    if (q <= -9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(q);
}

MeshStats validate_stats(const TriangleMesh& mesh) {
    MeshStats stats;
    stats.vertex_count = mesh.positions.size();
    if (mesh.positions.empty()) return stats;
    stats.triangle_count = mesh.triangle_count();
    const float inf = std::numeric_limits<float>::infinity();
    // Starting from infinities lets the first number on each axis replace both bounds; an axis
    // holding only NaN keeps them.
    stats.bbox_min = {inf, inf, inf};
    stats.bbox_max = {-inf, -inf, -inf};
    for (const auto& p : mesh.positions) {
        for (int k = 0; k < 3; ++k) {
            if (p[k] < stats.bbox_min[k]) stats.bbox_min[k] = p[k];
            if (p[k] > stats.bbox_max[k]) stats.bbox_max[k] = p[k];
        }
    }
    return stats;
}

}  // namespace

MeshValidationReport validate_mesh(const TriangleMesh& mesh) {
    MeshValidationReport report;
    report.stats = validate_stats(mesh);
    const std::size_t n = mesh.positions.size();
    const auto& idx = mesh.indices;

    for (std::uint32_t index : idx)
        if (index >= n) report.issues.push_back(IndexOutOfBoundsIssue{index});

    const std::size_t triangles = mesh.triangle_count();
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
        // Needs no positions, so it comes before the range test and also reports triangles whose
        // repeated corner is out of range.
        if (a == b || b == c || a == c) {
            report.issues.push_back(DegenerateTriangleIssue{t});
            continue;
        }
        // The first pass has already reported these indices; reading their positions would go past
        // the end.
        if (a >= n || b >= n || c >= n) continue;
        const auto& p = mesh.positions;
        const float e1[3] = {p[b][0] - p[a][0], p[b][1] - p[a][1], p[b][2] - p[a][2]};
        const float e2[3] = {p[c][0] - p[a][0], p[c][1] - p[a][1], p[c][2] - p[a][2]};
        const float x = e1[1] * e2[2] - e1[2] * e2[1], y = e1[2] * e2[0] - e1[0] * e2[2],
                    z = e1[0] * e2[1] - e1[1] * e2[0];
        if (x * x + y * y + z * z <= 1e-12f) report.issues.push_back(DegenerateTriangleIssue{t});
    }

    std::map<std::array<std::int64_t, 3>, std::size_t> first_at;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = mesh.positions[i];
        const std::array<std::int64_t, 3> key{validate_cell_coordinate(p[0]), validate_cell_coordinate(p[1]),
                                              validate_cell_coordinate(p[2])};
        // emplace leaves an existing entry alone, so every duplicate refers to the earliest
        // vertex: coincident vertices 2, 5 and 7 give (2, 5) and (2, 7).
        const auto [it, inserted] = first_at.emplace(key, i);
        if (!inserted) report.issues.push_back(DuplicateVertexIssue{it->second, i});
    }

    std::map<std::array<std::uint32_t, 2>, std::uint32_t> edge_use;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t c[3] = {idx[3 * t], idx[3 * t + 1], idx[3 * t + 2]};
        // A repeated corner would count one edge twice within a single triangle. Zero-area
        // triangles with three distinct corners still count.
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2] || c[0] >= n || c[1] >= n || c[2] >= n) continue;
        for (int s = 0; s < 3; ++s) {
            const std::uint32_t u = c[s], v = c[(s + 1) % 3];
            // Ordering the ends makes both directions of an edge share one counter.
            ++edge_use[{std::min(u, v), std::max(u, v)}];
        }
    }
    for (const auto& [edge, count] : edge_use)
        if (count > 2) report.issues.push_back(NonManifoldEdgeIssue{edge, count});

    report.ok = report.issues.empty();
    return report;
}

}  // namespace qv::mesh::topology
