#include "terrain/renderer/inputs/visibility_oracle/oracle_query.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace qv::terrain::renderer {

namespace {


// round(value x 256), halves away from zero, saturating; NaN gives 0.
std::int64_t fixed_point(float value) {
    if (std::isnan(value)) return 0;
    const double scaled = std::round(static_cast<double>(value) * 256.0);
    if (scaled >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (scaled <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(scaled);
}

struct FixedPoint {
    std::int64_t x, y;
};

// A centre exactly on an edge belongs to the triangle on the edge's left
// when the edge runs up the screen (y decreasing) or, for a horizontal edge,
// towards +x, so two triangles sharing the edge never both claim it.
bool edge_accepts(FixedPoint u, FixedPoint v, FixedPoint p) {
    // Exact for vertices within about 2^22 pixels of the origin; farther out
    // the products wrap (defined, unsigned) instead of overflowing.
    const auto sub = [](std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
    };
    const auto mul = [](std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
    };
    const std::int64_t dx = sub(v.x, u.x);
    const std::int64_t dy = sub(v.y, u.y);
    const std::int64_t e = sub(mul(dx, sub(p.y, u.y)), mul(dy, sub(p.x, u.x)));
    return e > 0 || (e == 0 && (dy < 0 || (dy == 0 && dx > 0)));
}

bool covers(const foundation::math::Vec3& a, const foundation::math::Vec3& b, const foundation::math::Vec3& c, FixedPoint p) {
    const float area = (c[1] - a[1]) * (b[0] - a[0]) - (c[0] - a[0]) * (b[1] - a[1]);
    if (area == 0.0f) return false;
    // The same turning sense for every triangle, whichever way it was wound.
    const foundation::math::Vec3& second = area < 0.0f ? c : b;
    const foundation::math::Vec3& third = area < 0.0f ? b : c;
    const FixedPoint fa{fixed_point(a[0]), fixed_point(a[1])};
    const FixedPoint fb{fixed_point(second[0]), fixed_point(second[1])};
    const FixedPoint fc{fixed_point(third[0]), fixed_point(third[1])};
    return edge_accepts(fa, fb, p) && edge_accepts(fb, fc, p) && edge_accepts(fc, fa, p);
}

// Depth at the centre, interpolated in 64-bit floats from the corners as
// stored; NaN when the triangle has no area.
double depth_at(const foundation::math::Vec3& a, const foundation::math::Vec3& b, const foundation::math::Vec3& c, double px, double py) {
    const double ax = a[0], ay = a[1], az = a[2];
    const double bx = b[0], by = b[1], bz = b[2];
    const double cx = c[0], cy = c[1], cz = c[2];
    const double det = (cy - ay) * (bx - ax) - (cx - ax) * (by - ay);
    if (det == 0.0) return std::numeric_limits<double>::quiet_NaN();
    const double wa = ((bx - px) * (cy - py) - (cx - px) * (by - py)) / det;
    const double wb = ((ay - py) * (cx - px) - (cy - py) * (ax - px)) / det;
    return ((az - cz) * wa + cz) + (bz - cz) * wb;
}

// A NaN bound leaves its side open.
bool below_or_open(float bound, float value) { return !(bound > value); }

bool node_contains(const mesh::bvh::CpuBvhNode& node, float px, float py) {
    return below_or_open(node.aabb_min[0], px) && below_or_open(-node.aabb_max[0], -px) &&
           below_or_open(node.aabb_min[1], py) && below_or_open(-node.aabb_max[1], -py) &&
           below_or_open(node.aabb_min[2], 1.0f) && below_or_open(-node.aabb_max[2], 1.0f);
}

}  // namespace

std::optional<render::picking::VisibilityIdentity> query_visibility_oracle(const CpuVisibilityOracle& oracle,
                                                                   std::uint32_t x, std::uint32_t y) {
    const std::vector<mesh::bvh::CpuBvhNode>& nodes = oracle.hierarchy.nodes;
    const std::vector<std::uint32_t>& order = oracle.hierarchy.indices;
    if (nodes.empty()) return std::nullopt;
    const float px = static_cast<float>(x) + 0.5f;
    const float py = static_cast<float>(y) + 0.5f;
    const double exact_x = static_cast<double>(x) + 0.5;
    const double exact_y = static_cast<double>(y) + 0.5;
    const FixedPoint centre{256 * static_cast<std::int64_t>(x) + 128, 256 * static_cast<std::int64_t>(y) + 128};

    double best_key = std::numeric_limits<double>::infinity();
    std::optional<render::picking::VisibilityIdentity> answer;
    std::vector<std::size_t> stack{nodes.size() - 1};
    while (!stack.empty()) {
        const std::size_t index = stack.back();
        stack.pop_back();
        if (index >= nodes.size()) return std::nullopt;
        const mesh::bvh::CpuBvhNode& node = nodes[index];
        if (!node_contains(node, px, py)) continue;
        if (!node.is_leaf()) {
            stack.push_back(node.right);
            stack.push_back(node.left);
            continue;
        }
        for (std::uint64_t position = node.left; position < std::uint64_t{node.left} + node.right; ++position) {
            if (position >= order.size()) return std::nullopt;
            const std::uint32_t t = order[position];
            if (t >= oracle.triangles.size()) return std::nullopt;
            const auto& corners = oracle.triangles[t];
            for (const std::uint32_t v : corners)
                if (v >= oracle.vertices.size()) return std::nullopt;
            const foundation::math::Vec3& a = oracle.vertices[corners[0]];
            const foundation::math::Vec3& b = oracle.vertices[corners[1]];
            const foundation::math::Vec3& c = oracle.vertices[corners[2]];
            if (!covers(a, b, c, centre)) continue;
            const double depth = depth_at(a, b, c, exact_x, exact_y);
            if (!(depth >= 0.0 && depth < 1.0)) continue;
            const double key = depth + 1.0;
            if (key < best_key) {
                best_key = key;
                answer = t < oracle.identities.size() ? std::optional(oracle.identities[t]) : std::nullopt;
            }
        }
    }
    return answer;
}

}  // namespace qv::terrain::renderer
