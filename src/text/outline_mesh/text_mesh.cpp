#include "text/outline_mesh/text_mesh.hpp"

#include <algorithm>
#include <cmath>

#include "text/outline_mesh/glyph_outlines.hpp"
#include "text/outline_mesh/outline_names.hpp"

namespace qv::text::outline_mesh {
namespace {

// Caps and walls are cut from one flattening of each contour: walls cut
// coarser than the caps would leave slits along every curve.
constexpr float kFlattenTolerance = 0.1f;
// How far a bevel's corner point may stand off its edges, in bevel widths:
// a hairline spike of a sharp corner is cut short (its point is still
// shared by both walls, so the solid stays closed).
constexpr float kMiterLimit = 4.0f;

struct ProfilePoint {
    float z;
    float offset;
};

std::vector<ProfilePoint> bevel_profile(std::uint32_t segments, float depth, float bevel) {
    const float s = static_cast<float>(segments);
    std::vector<ProfilePoint> profile;
    for (std::uint32_t i = 0; i <= segments; ++i) profile.push_back({i / s * bevel, i / s * bevel});
    if (depth > 2 * bevel) profile.push_back({depth - bevel, bevel});
    for (std::uint32_t j = segments + 1; j-- > 0;) profile.push_back({depth - j / s * bevel, j / s * bevel});
    return profile;
}

// The wall of one edge along a profile made once for the whole mesh.
void add_wall(std::vector<VertexPN>& vertices, std::vector<std::uint32_t>& indices,
              const std::vector<ProfilePoint>& profile, float x0, float y0, float x1, float y1) {
    const float length = std::hypot(x1 - x0, y1 - y0);
    if (!(length >= 1e-6f)) return;
    // Every contour runs as TrueType outlines do (lay_out_text sees to it):
    // outer ones clockwise in font units, so with y pointing down the ink
    // lies on the side of (-dy, dx) and this normal points away from it,
    // out of an outer contour and into a hole.
    const float nx = (y1 - y0) / length;
    const float ny = -(x1 - x0) / length;
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        const ProfilePoint a = profile[k];
        const ProfilePoint b = profile[k + 1];
        const auto v = static_cast<std::uint32_t>(vertices.size());
        auto push = [&](float x, float y, ProfilePoint p) {
            vertices.push_back({{x + p.offset * nx, y + p.offset * ny, p.z}, {nx, ny, 0.0f}});
        };
        push(x0, y0, a);
        push(x1, y1, a);
        push(x1, y1, b);
        push(x0, y0, b);
        indices.insert(indices.end(), {v, v + 1, v + 2, v, v + 2, v + 3});
    }
}

struct Vec2 {
    float x, y;
};

// The unit normal of each profile step, as (outward, z) in the plane across
// the wall: perpendicular to the step, pointing out of the solid. A step
// that does not move (a bevel of strength 0) stands upright.
std::vector<Vec2> profile_step_normals(const std::vector<ProfilePoint>& profile) {
    std::vector<Vec2> normals;
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        const float dz = profile[k + 1].z - profile[k].z;
        const float doff = profile[k + 1].offset - profile[k].offset;
        const float length = std::hypot(dz, doff);
        normals.push_back(length > 0.0f ? Vec2{dz / length, -doff / length} : Vec2{1.0f, 0.0f});
    }
    return normals;
}

// The normal a wall vertex at profile point `k` takes for step `step` (k or
// k + 1 is that step's end): the step's own, but where two steps of one
// bevel meet, their mean, so the bevel shades round; where a bevel meets
// the upright wall or the other bevel, the crease stays.
Vec2 profile_vertex_normal(const std::vector<ProfilePoint>& profile, const std::vector<Vec2>& steps, std::size_t step,
                           std::size_t k) {
    const std::size_t other = k == step ? step - 1 : step + 1;
    if (k == 0 || k + 1 == profile.size() || (k == step && step == 0) || other >= steps.size()) return steps[step];
    const auto rise = [&](std::size_t i) { return profile[i + 1].offset - profile[i].offset; };
    const float a = rise(step), b = rise(other);
    if (!(a * b > 0.0f)) return steps[step];
    const Vec2 sum{steps[step].x + steps[other].x, steps[step].y + steps[other].y};
    const float length = std::hypot(sum.x, sum.y);
    return {sum.x / length, sum.y / length};
}

// The walls of one closed contour (its points in order, the last joined back
// to the first). Each corner point moves out along the mitre of its two
// edges, so both walls meeting there share it at every step of the bevel.
void add_contour_walls(std::vector<VertexPN>& vertices, std::vector<std::uint32_t>& indices,
                       const std::vector<ProfilePoint>& profile, const std::vector<Point>& points) {
    const std::size_t n = points.size();
    if (n < 2) return;
    // Every contour runs as TrueType outlines do (lay_out_text sees to it):
    // outer ones clockwise in font units, so with y pointing down the ink
    // lies on the side of (-dy, dx) and the edge normal (dy, -dx) points away
    // from it, out of an outer contour and into a hole.
    std::vector<Vec2> edge_normals(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point a = points[i], b = points[(i + 1) % n];
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        edge_normals[i] = {(b.y - a.y) / length, -(b.x - a.x) / length};
    }
    std::vector<Vec2> mitres(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = edge_normals[(i + n - 1) % n], b = edge_normals[i];
        const float denominator = std::max(1.0f + a.x * b.x + a.y * b.y, 1e-6f);
        Vec2 m{(a.x + b.x) / denominator, (a.y + b.y) / denominator};
        const float length = std::hypot(m.x, m.y);
        if (length > kMiterLimit) m = {m.x * kMiterLimit / length, m.y * kMiterLimit / length};
        mitres[i] = m;
    }
    const std::vector<Vec2> steps = profile_step_normals(profile);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const Vec2 en = edge_normals[i];
        for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
            const auto v = static_cast<std::uint32_t>(vertices.size());
            auto push = [&](std::size_t corner, std::size_t at) {
                const ProfilePoint p = profile[at];
                const Vec2 normal = profile_vertex_normal(profile, steps, k, at);
                vertices.push_back({{points[corner].x + p.offset * mitres[corner].x,
                                     points[corner].y + p.offset * mitres[corner].y, p.z},
                                    {normal.x * en.x, normal.x * en.y, normal.y}});
            };
            push(i, k);
            push(j, k);
            push(j, k + 1);
            push(i, k + 1);
            indices.insert(indices.end(), {v, v + 1, v + 2, v, v + 2, v + 3});
        }
    }
}

}  // namespace

void add_side_bevel_strips(std::vector<VertexPN>& vertices, std::vector<std::uint32_t>& indices,
                           std::uint32_t segments, float x0, float y0, float x1, float y1, float depth,
                           float bevel) {
    add_wall(vertices, indices, bevel_profile(std::max(segments, 1u), depth, std::max(bevel, 0.0f)), x0, y0, x1, y1);
}

Result<TextMesh> build_text_mesh(std::span<const std::uint8_t> font, std::string_view text,
                                 const TextMeshOptions& options) {
    const float size = options.size_px >= 1.0f ? options.size_px : 1.0f;  // NaN becomes 1 too
    const float depth = options.depth > 0.0f ? options.depth : 0.0f;
    const float bevel = options.bevel_strength > 0.0f ? options.bevel_strength : 0.0f;
    const std::uint32_t segments = std::max(options.bevel_segments, 1u);

    auto path = lay_out_text(font, text, size);
    if (!path) return unexpected(path.error());
    auto fill = fill_even_odd(*path, kFlattenTolerance);
    if (!fill) return unexpected(fill.error());

    // Each contour's points as the fill cut them, repeats dropped (a contour
    // whose last segment returns to its start ends where it began).
    std::vector<std::vector<Point>> rings;
    std::size_t edges = 0;
    for (const Contour& contour : path->contours) {
        std::vector<Point> ring{contour.start};
        Point from = contour.start;
        for (const Segment& segment : contour.segments) {
            for (Point end : segment_piece_ends(from, segment, kFlattenTolerance)) {
                if (std::hypot(end.x - ring.back().x, end.y - ring.back().y) >= 1e-6f) ring.push_back(end);
            }
            from = segment.to;
        }
        while (ring.size() > 1 && std::hypot(ring.back().x - ring.front().x, ring.back().y - ring.front().y) < 1e-6f)
            ring.pop_back();
        if (ring.size() < 3) continue;  // encloses nothing: no cap, so no wall either
        edges += ring.size();
        rings.push_back(std::move(ring));
    }
    const std::vector<ProfilePoint> profile = bevel_profile(segments, depth, bevel);
    const std::size_t quads_per_edge = profile.size() - 1;

    // Sized once: a text's mesh runs to millions of vertices, and growing
    // it step by step would copy it over and over.
    TextMesh mesh;
    mesh.vertices.reserve(2 * fill->vertices.size() + 4 * quads_per_edge * edges);
    mesh.indices.reserve(2 * fill->indices.size() + 6 * quads_per_edge * edges);
    // The solid fills z from 0 to depth, so the front cap (z = 0) faces -z
    // and the back cap (z = depth) faces +z: normals point out of the solid,
    // as light needs them. The fill's triangles turn counter-clockwise
    // about +z; the front cap takes them the other way round, so every
    // triangle turns counter-clockwise seen from the side its normal faces.
    const auto n = static_cast<std::uint32_t>(fill->vertices.size());
    for (Point p : fill->vertices) mesh.vertices.push_back({{p.x, p.y, 0.0f}, {0.0f, 0.0f, -1.0f}});
    for (std::size_t t = 0; t + 2 < fill->indices.size(); t += 3)
        mesh.indices.insert(mesh.indices.end(), {fill->indices[t], fill->indices[t + 2], fill->indices[t + 1]});
    for (Point p : fill->vertices) mesh.vertices.push_back({{p.x, p.y, depth}, {0.0f, 0.0f, 1.0f}});
    for (std::size_t t = 0; t + 2 < fill->indices.size(); t += 3)
        mesh.indices.insert(mesh.indices.end(),
                            {fill->indices[t] + n, fill->indices[t + 1] + n, fill->indices[t + 2] + n});

    for (const std::vector<Point>& ring : rings) add_contour_walls(mesh.vertices, mesh.indices, profile, ring);
    return mesh;
}

}  // namespace qv::text::outline_mesh
