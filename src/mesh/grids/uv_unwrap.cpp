/*
 * Both projections drop the old uvs, measure the bounding box in one pass over the positions and
 * append one pair per position in a second, so uv i belongs to vertex i. The test for an empty
 * mesh has to come before position_range, which reads the first position.
 */
#include "mesh/grids/uv_unwrap.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::mesh::grids {

namespace {

constexpr float kMinExtent = 1e-8f;

struct AxisRange {
    std::array<float, 3> min;
    std::array<float, 3> max;
};

// Plain comparisons from the first vertex on (a NaN coordinate keeps what
// came before it). The mesh has at least one position.
AxisRange position_range(const mesh::TriangleMesh& mesh) {
    AxisRange r{mesh.positions[0], mesh.positions[0]};
    for (const auto& p : mesh.positions) {
        for (std::size_t a = 0; a < 3; ++a) {
            if (p[a] < r.min[a]) r.min[a] = p[a];
            if (p[a] > r.max[a]) r.max[a] = p[a];
        }
    }
    return r;
}

}  // namespace

void uv_planar_unwrap(mesh::TriangleMesh& mesh, std::uint64_t axis) {
    mesh.uvs.clear();
    if (mesh.positions.empty()) return;
    const std::size_t first = axis == 0 ? 1 : 0;
    const std::size_t second = axis == 0 || axis == 1 ? 2 : 1;
    const AxisRange r = position_range(mesh);
    // The floor keeps the divisor above zero. With x from 2 to 6 the extent is 4, and x = 3 maps
    // to 0.25.
    const float extent_u = std::max(std::fabs(r.max[first] - r.min[first]), kMinExtent);
    const float extent_v = std::max(std::fabs(r.max[second] - r.min[second]), kMinExtent);
    mesh.uvs.reserve(mesh.positions.size());
    for (const auto& p : mesh.positions)
        mesh.uvs.push_back({(p[first] - r.min[first]) / extent_u, (p[second] - r.min[second]) / extent_v});
}

void uv_spherical_unwrap(mesh::TriangleMesh& mesh) {
    constexpr float kPi = 3.1415927f;
    constexpr float kTwoPi = 6.2831855f;
    constexpr float kHalfPi = 1.5707964f;
    mesh.uvs.clear();
    if (mesh.positions.empty()) return;
    const AxisRange r = position_range(mesh);
    std::array<float, 3> centre{};
    // Starting from the floor lets a mesh of one repeated point divide too: its offsets are 0, and
    // it lands at (0.5, 0.5).
    float radius = kMinExtent;
    for (std::size_t a = 0; a < 3; ++a) {
        centre[a] = (r.min[a] + r.max[a]) * 0.5f;
        // One radius serves all axes, so v reaches 0 and 1 only if y has the largest extent. In a
        // box of 4 x 2 x 2 the radius is 2, and the top has dy = 0.5 and v of about 0.667.
        radius = std::max(radius, (r.max[a] - r.min[a]) * 0.5f);
    }
    mesh.uvs.reserve(mesh.positions.size());
    for (const auto& p : mesh.positions) {
        const float dx = (p[0] - centre[0]) / radius;
        // Rounding can carry the quotient just past 1, where asin would return NaN.
        const float dy = std::clamp((p[1] - centre[1]) / radius, -1.0f, 1.0f);
        const float dz = (p[2] - centre[2]) / radius;
        mesh.uvs.push_back({(std::atan2(dz, dx) + kPi) / kTwoPi, (std::asin(dy) + kHalfPi) / kPi});
    }
}

}  // namespace qv::mesh::grids
