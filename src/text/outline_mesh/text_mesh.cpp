#include "text/outline_mesh/text_mesh.hpp"

#include <algorithm>
#include <cmath>

#include "text/outline_mesh/glyph_outlines.hpp"
#include "text/outline_mesh/outline_names.hpp"

namespace qv::text::outline_mesh {
namespace {

constexpr float kFillTolerance = 0.1f;
constexpr float kWallTolerance = 0.5f;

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
    auto fill = fill_even_odd(*path, kFillTolerance);
    if (!fill) return unexpected(fill.error());

    // The walls' edges, each contour closed back to its start.
    std::vector<Point> edge_ends;
    std::vector<std::size_t> contour_ends;
    for (const Contour& contour : path->contours) {
        edge_ends.push_back(contour.start);
        Point from = contour.start;
        for (const Segment& segment : contour.segments) {
            for (Point end : segment_piece_ends(from, segment, kWallTolerance)) edge_ends.push_back(end);
            from = segment.to;
        }
        edge_ends.push_back(contour.start);
        contour_ends.push_back(edge_ends.size());
    }
    const std::vector<ProfilePoint> profile = bevel_profile(segments, depth, bevel);
    const std::size_t quads_per_edge = profile.size() - 1;
    const std::size_t edges = edge_ends.size() - contour_ends.size();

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

    std::size_t start = 0;
    for (const std::size_t end : contour_ends) {
        for (std::size_t i = start; i + 1 < end; ++i) {
            const Point from = edge_ends[i], to = edge_ends[i + 1];
            add_wall(mesh.vertices, mesh.indices, profile, from.x, from.y, to.x, to.y);
        }
        start = end;
    }
    return mesh;
}

}  // namespace qv::text::outline_mesh
