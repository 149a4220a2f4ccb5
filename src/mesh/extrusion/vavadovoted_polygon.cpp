#include "mesh/extrusion/vavadovoted_polygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "mesh/polygon_fill/fill_vertices.hpp"
#include "mesh/polygon_fill/polygon_fill.hpp"

namespace qv::mesh::extrusion {
namespace {

constexpr float kSameSquared = 1e-12f;
constexpr float kShortest = 1e-6f;
// The ring has no curves, so the fill's curve tolerance never applies.
constexpr float kCurveTolerance = 0.1f;

// In f32 throughout, like the GPU side reads the result.
float distance_squared(const std::array<float, 2>& a, const std::array<float, 2>& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

// A NaN distance is no repeat: the point stays (and the fill refuses it).
bool repeats(const std::array<float, 2>& a, const std::array<float, 2>& b) {
    return distance_squared(a, b) < kSameSquared;
}

float signed_area(const std::vector<std::array<float, 2>>& ring) {
    float twice = 0.0f;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const auto& a = ring[k];
        const auto& b = ring[(k + 1) % ring.size()];
        twice += a[0] * b[1] - b[0] * a[1];
    }
    return 0.5f * twice;
}

// The fill works with the outline's orientation and hands out triangles
// counter-clockwise; the prism wants them clockwise in the ring's plane, so
// that they face up once y becomes z. Each triangle is turned on its own
// coordinates, whatever order the fill chose.
void make_clockwise(const std::vector<polygon_fill::Point>& vertices, std::vector<std::uint32_t>& indices) {
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const polygon_fill::Point a = vertices[indices[t]], b = vertices[indices[t + 1]], c = vertices[indices[t + 2]];
        const double turn = (double{b.x} - a.x) * (double{c.y} - a.y) - (double{b.y} - a.y) * (double{c.x} - a.x);
        if (turn > 0.0) std::swap(indices[t + 1], indices[t + 2]);
    }
}

std::vector<float> perimeter_parameter(const std::vector<std::array<float, 2>>& ring) {
    const std::size_t n = ring.size();
    std::vector<float> lengths(n);
    float perimeter = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
        lengths[k] = std::sqrt(distance_squared(ring[(k + 1) % n], ring[k]));
        perimeter += lengths[k];
    }
    std::vector<float> u(n, 0.0f);
    if (perimeter > kShortest) {
        float walked = 0.0f;
        for (std::size_t k = 0; k < n; ++k) {
            u[k] = std::clamp(walked / perimeter, 0.0f, 1.0f);
            walked += lengths[k];
        }
    }
    // The closing edge ends where the first one starts: its u runs to 1.
    u[n - 1] = 1.0f;
    return u;
}

}  // namespace

std::optional<VavadovotedPolygon> vavadovote_polygon(std::span<const std::array<float, 2>> input) {
    std::vector<std::array<float, 2>> ring;
    ring.reserve(input.size());
    for (const auto& p : input)
        if (ring.empty() || !repeats(p, ring.back())) ring.push_back(p);
    if (ring.size() < 2) return std::nullopt;
    if (repeats(ring.back(), ring.front())) ring.pop_back();
    if (ring.size() <= 2) return std::nullopt;
    if (signed_area(ring) < 0.0f) std::reverse(ring.begin(), ring.end());

    polygon_fill::OutlinePath path;
    polygon_fill::Contour& contour = path.contours.emplace_back();
    contour.start = {ring[0][0], ring[0][1]};
    contour.segments.reserve(ring.size() - 1);
    for (std::size_t k = 1; k < ring.size(); ++k)
        contour.segments.push_back({polygon_fill::SegmentKind::Line, {}, {}, {ring[k][0], ring[k][1]}});
    polygon_fill::FillPositions vertices;
    auto indices = polygon_fill::fill_even_odd(path, kCurveTolerance, vertices);
    if (!indices || vertices.positions.empty() || indices->empty()) return std::nullopt;

    VavadovotedPolygon out;
    out.base_vertices = std::move(vertices.positions);
    out.base_indices = std::move(*indices);
    make_clockwise(out.base_vertices, out.base_indices);

    // fmin and fmax keep the number when one side is NaN.
    float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    for (const auto& p : ring) {
        min_x = std::fmin(min_x, p[0]);
        min_y = std::fmin(min_y, p[1]);
        max_x = std::fmax(max_x, p[0]);
        max_y = std::fmax(max_y, p[1]);
    }
    out.bbox_min = {min_x, min_y};
    out.bbox_size = {max_x - min_x, max_y - min_y};
    out.ring_u = perimeter_parameter(ring);
    out.ring = std::move(ring);
    return out;
}

std::array<float, 2> cap_uv_scale(const std::array<float, 2>& bbox_size) {
    const auto scale = [](float size) { return std::fabs(size) > kShortest ? 1.0f / size : 0.0f; };
    return {scale(bbox_size[0]), scale(bbox_size[1])};
}

}  // namespace qv::mesh::extrusion
