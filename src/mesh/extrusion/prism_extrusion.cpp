#include "mesh/extrusion/prism_extrusion.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "mesh/polygon_fill/polygon_fill.hpp"

namespace qv::mesh {
namespace {

constexpr double kMergeDistanceSquared = 1e-12;
constexpr double kShortestEdge = 1e-6;
constexpr float kStraightTolerance = 0.1f;  // the ring has no curves to cut

double distance_squared(const std::array<float, 2>& a, const std::array<float, 2>& b) {
    const double dx = double{a[0]} - b[0], dy = double{a[1]} - b[1];
    return dx * dx + dy * dy;
}

// The ring without repeated points, counter-clockwise.
std::vector<std::array<float, 2>> clean_ring(std::span<const std::array<float, 2>> ring) {
    std::vector<std::array<float, 2>> points;
    points.reserve(ring.size());
    for (const auto& p : ring)
        if (points.empty() || distance_squared(points.back(), p) >= kMergeDistanceSquared) points.push_back(p);
    if (points.size() > 1 && distance_squared(points.back(), points.front()) < kMergeDistanceSquared) points.pop_back();
    double twice_area = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % points.size()];
        twice_area += double{a[0]} * b[1] - double{b[0]} * a[1];
    }
    if (twice_area < 0.0) std::reverse(points.begin(), points.end());
    return points;
}

}  // namespace

PrismArrays extrude_polygon(std::span<const std::array<float, 2>> ring, float height) {
    const std::vector<std::array<float, 2>> points = clean_ring(ring);
    if (points.size() < 3) return {};

    outline::OutlinePath path;
    outline::Contour& contour = path.contours.emplace_back();
    contour.start = {points[0][0], points[0][1]};
    for (std::size_t i = 1; i < points.size(); ++i)
        contour.segments.push_back({outline::SegmentKind::Line, {}, {}, {points[i][0], points[i][1]}});
    auto fill = outline::fill_even_odd(path, kStraightTolerance);
    if (!fill || fill->vertices.empty() || fill->indices.empty()) return {};

    float min_x = points[0][0], min_y = points[0][1], max_x = min_x, max_y = min_y;
    for (const auto& p : points) {
        min_x = std::min(min_x, p[0]);
        min_y = std::min(min_y, p[1]);
        max_x = std::max(max_x, p[0]);
        max_y = std::max(max_y, p[1]);
    }
    const float extent_x = max_x - min_x, extent_y = max_y - min_y;
    const auto cap_uv = [&](outline::Point p) -> std::array<float, 2> {
        return {extent_x > 1e-6f ? (p.x - min_x) / extent_x : 0.0f, extent_y > 1e-6f ? (p.y - min_y) / extent_y : 0.0f};
    };

    const std::size_t cap = fill->vertices.size();
    const std::size_t n = points.size();
    PrismArrays out;
    out.positions.reserve(2 * cap + 4 * n);
    out.normals.reserve(2 * cap + 4 * n);
    out.uvs.reserve(2 * cap + 4 * n);
    out.indices.reserve(2 * fill->indices.size() + 6 * n);

    for (outline::Point p : fill->vertices) {
        out.positions.push_back({p.x, 0.0f, p.y});
        out.normals.push_back({0.0f, -1.0f, 0.0f});
        out.uvs.push_back(cap_uv(p));
    }
    // A point (x, y) lies at (x, *, y), so a triangle counter-clockwise in
    // the outline's plane faces down. Each cap triangle is wound from its own
    // orientation, not the fill's habit: the bottom faces down and the top
    // up, like their normals and the walls, which face outwards.
    std::vector<std::uint32_t> down;
    down.reserve(fill->indices.size());
    for (std::size_t t = 0; t + 2 < fill->indices.size(); t += 3) {
        const std::uint32_t a = fill->indices[t], b = fill->indices[t + 1], c = fill->indices[t + 2];
        const outline::Point pa = fill->vertices[a], pb = fill->vertices[b], pc = fill->vertices[c];
        const double turn = (double{pb.x} - pa.x) * (double{pc.y} - pa.y) - (double{pb.y} - pa.y) * (double{pc.x} - pa.x);
        if (turn >= 0.0) {
            down.insert(down.end(), {a, b, c});
        } else {
            down.insert(down.end(), {a, c, b});
        }
    }
    out.indices.insert(out.indices.end(), down.begin(), down.end());
    for (outline::Point p : fill->vertices) {
        out.positions.push_back({p.x, height, p.y});
        out.normals.push_back({0.0f, 1.0f, 0.0f});
        out.uvs.push_back(cap_uv(p));
    }
    const auto top = static_cast<std::uint32_t>(cap);
    for (std::size_t t = 0; t + 2 < down.size(); t += 3) {
        out.indices.push_back(down[t] + top);
        out.indices.push_back(down[t + 2] + top);
        out.indices.push_back(down[t + 1] + top);
    }

    std::vector<double> lengths(n);
    double perimeter = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        lengths[i] = std::sqrt(distance_squared(points[i], points[(i + 1) % n]));
        perimeter += lengths[i];
    }
    double walked = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % n];
        const double length = lengths[i];
        std::array<float, 3> normal{0.0f, 0.0f, 0.0f};
        if (length > kShortestEdge) {
            normal = {static_cast<float>((double{b[1]} - a[1]) / length), 0.0f,
                      static_cast<float>(-(double{b[0]} - a[0]) / length)};
        }
        const float u0 = perimeter > 0.0 ? static_cast<float>(walked / perimeter) : 0.0f;
        walked += length;
        const float u1 = perimeter > 0.0 ? std::min(1.0f, static_cast<float>(walked / perimeter)) : 0.0f;
        const auto first = static_cast<std::uint32_t>(out.positions.size());
        out.positions.push_back({a[0], 0.0f, a[1]});
        out.positions.push_back({b[0], 0.0f, b[1]});
        out.positions.push_back({a[0], height, a[1]});
        out.positions.push_back({b[0], height, b[1]});
        for (int k = 0; k < 4; ++k) out.normals.push_back(normal);
        out.uvs.push_back({u0, 0.0f});
        out.uvs.push_back({u1, 0.0f});
        out.uvs.push_back({u0, 1.0f});
        out.uvs.push_back({u1, 1.0f});
        for (std::uint32_t k : {0u, 2u, 1u, 2u, 3u, 1u}) out.indices.push_back(first + k);
    }
    return out;
}

}  // namespace qv::mesh
