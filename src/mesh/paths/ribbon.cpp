/*
 * Builds a ribbon in one pass over the points, then a second pass that joins neighbouring pairs of
 * vertices with triangles. Each point takes the sides of its incoming and outgoing legs, averages
 * them into an offset direction and scales that by the join factor and half the local width. The
 * arc lengths are summed beforehand because u needs the total. The thick polyline is the same
 * ribbon with equal end widths, shifted along z afterwards.
 */
#include "mesh/paths/ribbon.hpp"

#include <algorithm>
#include <cmath>

#include "mesh/paths/path_frame.hpp"

namespace qv::mesh::paths {

namespace {

enum class Join { Miter, Round, Bevel };

Join join_by_name(std::string_view name) noexcept {
    if (name == "miter") return Join::Miter;
    if (name == "round") return Join::Round;
    return Join::Bevel;
}

// A point's own code wins over the style of the call; an unknown code, or an index past the codes,
// falls back to it.
Join join_at(std::size_t i, const RibbonStyle& style, Join call_join) noexcept {
    if (i >= style.join_codes.size()) return call_join;
    switch (style.join_codes[i]) {
        case kJoinCodeBevel: return Join::Bevel;
        case kJoinCodeRound: return Join::Round;
        default: return call_join;
    }
}

Vec3 point(const PathPoint& p) noexcept { return {p[0], p[1], p[2]}; }

// Negated so that a NaN length counts as zero too.
bool is_zero(Vec3 v) noexcept { return !(foundation::math::dot(v, v) > 0.0f); }

// How much the offset of a corner is lengthened so that both legs keep
// their width; 1 where the point does not turn or the join cuts the corner.
float join_scale(Join join, Vec3 din, Vec3 dout, Vec3 side_out, Vec3 offset, float limit) noexcept {
    if (is_zero(offset)) return 1.0f;
    switch (join) {
        case Join::Round:
            // In a flat path the dot product is the cosine of half the turn: a right angle gives 1
            // / 0.707 = 1.41. The floor of 1e-6 avoids a division by zero.
            return std::min(1.0f / std::max(std::fabs(foundation::math::dot(side_out, offset)), 1e-6f), limit);
        case Join::Miter: {
            // At an end of the path (or beside a zero-length step) only one
            // leg exists, and the cross-section keeps the width asked for.
            if (is_zero(din) || is_zero(dout)) return 1.0f;
            // Rounding can push the dot product of two unit vectors just past 1, hence the clamp.
            // A 60 degree turn has w = 0.5 and widens by 1.5.
            const float w = std::clamp(foundation::math::dot(din, dout), -1.0f, 1.0f);
            return std::min(2.0f - std::fabs(w), limit);
        }
        case Join::Bevel: break;
    }
    return 1.0f;
}

}  // namespace

mesh::TriangleMesh generate_ribbon(std::span<const PathPoint> path, const RibbonStyle& style) {
    const std::size_t n = path.size();
    if (n < 2) return {};
    mesh::TriangleMesh mesh = mesh::TriangleMesh::with_capacity(2 * n, 6 * (n - 1));

    std::vector<float> arc(n, 0.0f);
    for (std::size_t i = 1; i < n; ++i) arc[i] = arc[i - 1] + foundation::math::length(point(path[i]) - point(path[i - 1]));
    // The floor keeps u at 0 instead of NaN when all points coincide.
    const float total = std::max(arc[n - 1], 1e-8f);
    const float limit = style.miter_limit >= 1.0f ? style.miter_limit : 1.0f;
    const Join call_join = join_by_name(style.join_style);

    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 p = point(path[i]);
        // Taken from the previous to the next point, one-sided at the ends; it sets only the
        // stored normal, not where the vertices go.
        const Vec3 across = unit_or_zero(point(path[std::min(i + 1, n - 1)]) - point(path[i == 0 ? 0 : i - 1]));
        const Vec3 normal = path_side(across);
        const Vec3 din = i == 0 ? Vec3{0, 0, 0} : unit_or_zero(p - point(path[i - 1]));
        const Vec3 dout = i + 1 == n ? Vec3{0, 0, 0} : unit_or_zero(point(path[i + 1]) - p);
        // A missing leg borrows the other one, so an end is cut square to its single leg.
        const Vec3 a = is_zero(din) ? dout : din;
        const Vec3 b = is_zero(dout) ? din : dout;
        const Vec3 side_out = path_side(b);
        const Vec3 offset = unit_or_zero(path_side(a) + side_out);
        const float k = join_scale(join_at(i, style, call_join), din, dout, side_out, offset, limit);
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        // Widths 2 to 4 over three points give the middle one t = 0.5 and half = 1.5.
        const float half = ((1.0f - t) * style.width_start + t * style.width_end) * 0.5f;
        const Vec3 reach = offset * (k * half);
        const float u = arc[i] / total;
        mesh.positions.push_back(foundation::math::to_array(p - reach));
        mesh.positions.push_back(foundation::math::to_array(p + reach));
        mesh.normals.push_back(foundation::math::to_array(normal));
        mesh.normals.push_back(foundation::math::to_array(normal));
        mesh.uvs.push_back({u, 0.0f});
        mesh.uvs.push_back({u, 1.0f});
    }
    for (std::size_t j = 0; j + 1 < n; ++j) {
        const auto v = static_cast<std::uint32_t>(2 * j);
        // Even indices are the p - reach side, odd ones p + reach. For j = 1 the triangles are 2,
        // 4, 5 and 2, 5, 3.
        mesh.indices.insert(mesh.indices.end(), {v, v + 2, v + 3, v, v + 3, v + 1});
    }
    return mesh;
}

Result<mesh::TriangleMesh> generate_thick_polyline(std::span<const PathPoint> path, float width_world,
                                                   float depth_offset, std::string_view join_style,
                                                   float miter_limit) {
    // Negated as a whole; isfinite already turns NaN away.
    if (!(std::isfinite(width_world) && width_world > 0.0f))
        return unexpected(Error::invalid_argument("width_world must be positive finite"));
    RibbonStyle style;
    style.width_start = width_world;
    style.width_end = width_world;
    style.join_style = join_style;
    style.miter_limit = miter_limit;
    mesh::TriangleMesh mesh = generate_ribbon(path, style);
    if (depth_offset != 0.0f)
        for (auto& p : mesh.positions) p[2] += depth_offset;
    return mesh;
}

}  // namespace qv::mesh::paths
