/*
 * Splits each outline into a triangle fan, then gives every vertex the normalised average of the
 * normals of the triangles around it. All outlines are appended before any normal is computed, as
 * the second stage works from the finished index list. Outlines share no vertices, so normals are
 * smoothed within an outline and never across two.
 */
#include "mesh/outline_fan/outline_fan.hpp"

#include <cmath>
#include <cstdint>

namespace qv::mesh::outline_fan {

TriangleMesh fan_outlines(const std::vector<Outline3>& outlines) {
    TriangleMesh mesh;
    for (const Outline3& outline : outlines) {
        // Skipped before anything is appended, so a short outline leaves no stray vertices behind.
        if (outline.size() < 3) continue;
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        mesh.positions.insert(mesh.positions.end(), outline.begin(), outline.end());
        // Every triangle starts at the outline's first point: five points with base 10 give (10,
        // 11, 12), (10, 12, 13) and (10, 13, 14).
        for (std::uint32_t i = 2; i < outline.size(); ++i) {
            mesh.indices.push_back(base);
            mesh.indices.push_back(base + i - 1);
            mesh.indices.push_back(base + i);
        }
    }
    std::vector<std::array<float, 3>> sums(mesh.positions.size(), {0.0f, 0.0f, 0.0f});
    std::vector<std::uint32_t> counts(mesh.positions.size(), 0);
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t i0 = mesh.indices[t], i1 = mesh.indices[t + 1], i2 = mesh.indices[t + 2];
        const auto& p0 = mesh.positions[i0];
        const auto& p1 = mesh.positions[i1];
        const auto& p2 = mesh.positions[i2];
        const std::array<float, 3> e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const std::array<float, 3> e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        std::array<float, 3> face{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                  e1[0] * e2[1] - e1[1] * e2[0]};
        const float length_squared = face[0] * face[0] + face[1] * face[1] + face[2] * face[2];
        // Scaling to unit length before summing makes triangles count equally whatever their area.
        // One without area adds a zero vector, which avoids a division by zero.
        if (length_squared > 0.0f) {
            const float length = std::sqrt(length_squared);
            for (float& c : face) c /= length;
        } else {
            face = {0.0f, 0.0f, 0.0f};
        }
        for (std::uint32_t i : {i0, i1, i2}) {
            for (std::size_t a = 0; a < 3; ++a) sums[i][a] += face[a];
            ++counts[i];
        }
    }
    mesh.normals.reserve(mesh.positions.size());
    for (std::size_t v = 0; v < sums.size(); ++v) {
        const float count = static_cast<float>(counts[v] == 0 ? 1 : counts[v]);
        std::array<float, 3> n{sums[v][0] / count, sums[v][1] / count, sums[v][2] / count};
        const float length_squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // The sum can be zero when the triangles have no area or their normals cancel; +Z then
        // stands in, so there is still one unit normal per position.
        if (length_squared > 0.0f) {
            const float length = std::sqrt(length_squared);
            mesh.normals.push_back({n[0] / length, n[1] / length, n[2] / length});
        } else {
            mesh.normals.push_back({0.0f, 0.0f, 1.0f});
        }
    }
    return mesh;
}

}  // namespace qv::mesh::outline_fan
