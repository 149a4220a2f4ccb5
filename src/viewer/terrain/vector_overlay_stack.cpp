/*
 * Prepares vector overlay layers for drawing and picking over a terrain. Source vertices in world
 * coordinates are repacked into anchor-relative floats, lifted onto the terrain when the layer is
 * draped; strips are expanded into plain line or triangle lists; and triangle lists can be given a
 * BVH for picking. The BVH takes the packed vertices, so it has to be rebuilt after a repack that
 * moves them. The small drawing helpers feed the uniform block, which keeps the sizes and the
 * indexed flag sent to the shader in line with the rules used elsewhere here.
 */
#include "viewer/terrain/vector_overlay_stack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/util/unicode_text.hpp"
#include "mesh/bvh/build.hpp"
#include "viewer/terrain/terrain_values.hpp"

namespace qv::viewer::terrain {

// Case is ignored and both strip names are accepted with or without the underscore; other text
// gives an empty result instead of a default.
std::optional<OverlayPrimitive> overlay_primitive_from_str(std::string_view text) {
    const std::string lower = foundation::util::ascii_lower(text);
    if (lower == "points") return OverlayPrimitive::Points;
    if (lower == "lines") return OverlayPrimitive::Lines;
    if (lower == "line_strip" || lower == "linestrip") return OverlayPrimitive::LineStrip;
    if (lower == "triangles") return OverlayPrimitive::Triangles;
    if (lower == "triangle_strip" || lower == "trianglestrip") return OverlayPrimitive::TriangleStrip;
    return std::nullopt;
}

// Each name returned here is one that overlay_primitive_from_str reads back to the same value.
std::string_view overlay_primitive_name(OverlayPrimitive primitive) noexcept {
    switch (primitive) {
        case OverlayPrimitive::Points: return "points";
        case OverlayPrimitive::Lines: return "lines";
        case OverlayPrimitive::LineStrip: return "line_strip";
        case OverlayPrimitive::Triangles: return "triangles";
        case OverlayPrimitive::TriangleStrip: return "triangle_strip";
    }
    // Reached only for a value outside the listed enumerators, which a cast can produce.
    return "triangles";
}

namespace {

// The heights bilinearly at texture coordinates (u, v), each clamped to
// [0, 1] and scaled to the sample grid; a sample past the vector reads 0.
float sample_height(const TerrainValues& t, float u, float v) {
    // The width and height must not be zero, or the unsigned subtraction wraps to a huge grid;
    // callers test has_samples first.
    const float p = std::clamp(u, 0.0f, 1.0f) * static_cast<float>(t.width - 1);
    const float q = std::clamp(v, 0.0f, 1.0f) * static_cast<float>(t.height - 1);
    // Saturating conversions: p and q are never negative here.
    const auto p0 = static_cast<std::uint32_t>(std::floor(p));
    const auto q0 = static_cast<std::uint32_t>(std::floor(q));
    // At the right edge of a grid 4 wide, p is 3 and the next column would be 4, which is the
    // first sample of the following row. Holding it at 3 reads the edge sample twice instead.
    const std::uint32_t p1 = std::min(p0 + 1, t.width - 1);
    const std::uint32_t q1 = std::min(q0 + 1, t.height - 1);
    const float fx = p - std::trunc(p);
    const float fy = q - std::trunc(q);
    const auto at = [&t](std::uint32_t column, std::uint32_t row) {
        // The product is formed in size_t so that a large grid does not overflow 32 bits.
        const std::size_t i = std::size_t{row} * t.width + column;
        return i < t.heights.size() ? t.heights[i] : 0.0f;
    };
    // Blends along the columns first, then between the rows. With 0 and 10 above, 20 and 30 below
    // and both fractions 0.5, top is 5, bottom is 25 and the result is 15.
    const float top = at(p0, q0) + (at(p1, q0) - at(p0, q0)) * fx;
    const float bottom = at(p0, q1) + (at(p1, q1) - at(p0, q1)) * fx;
    return top + (bottom - top) * fy;
}

bool has_samples(const TerrainValues& t) { return !t.heights.empty() && t.width != 0 && t.height != 0; }

}  // namespace

// Works from the source vertices each time and never from the packed ones, so repeated calls with
// a new terrain, scale or anchor do not add one lift to another. A null terrain is allowed and
// leaves the layer undraped, with its normals pointing up.
void repack_source_vertices(VectorOverlayLayer& layer, const TerrainValues* terrain, const foundation::math::DVec3& anchor) {
    // One packed vertex per source vertex, in the same order, keeps the layer's indices valid.
    std::vector<VectorVertex> packed(layer.source_vertices.size());
    const bool drape = terrain && layer.drape;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const commands::ViewerVectorVertex& s = layer.source_vertices[i];
        VectorVertex& g = packed[i];
        double lift = 0.0;
        g.normal = {0.0f, 1.0f, 0.0f};
        if (drape) {
            const TerrainValues& t = *terrain;
            // Maps world x to 0 to 1 across the footprint: with an origin of 1000 and a span of
            // 100, x = 1025 gives 0.25. Points outside the footprint give values beyond that
            // range, which the sampling clamps to the edge.
            const auto u = static_cast<float>((s.position[0] - t.origin[0]) / t.span[0]);
            const auto v = static_cast<float>((s.position[2] - t.origin[1]) / t.span[1]);
            const float h = has_samples(t) ? sample_height(t, u, v) : 0.0f;
            // The lift is added to the vertex's own height and does not replace it. A sample of
            // 150 over a minimum of 100 at scale 2 with an offset of 1 lifts by 101.
            lift = static_cast<double>((h - t.min_h) * t.z_scale + layer.drape_offset);
            // A grid one sample wide or high has no slope to measure along that side, so the
            // upward normal is kept.
            if (has_samples(t) && t.width > 1 && t.height > 1) {
                const float du = 1.0f / static_cast<float>(t.width);
                const float dv = 1.0f / static_cast<float>(t.height);
                // The rise between two points on either side of the vertex, divided by the world
                // distance between them. For a span of 100 and a width of 10 that distance is 20,
                // so a rise of 20 gives a slope of 1.
                const float dx = (sample_height(t, u + du, v) - sample_height(t, u - du, v)) /
                                 (2.0f * static_cast<float>(t.span[0]) * du);
                const float dz = (sample_height(t, u, v + dv) - sample_height(t, u, v - dv)) /
                                 (2.0f * static_cast<float>(t.span[1]) * dv);
                const float length = std::sqrt(dx * dx + dz * dz + 1.0f);
                // A surface with slopes dx and dz has the normal (-dx, 1, -dz) before scaling to
                // unit length; dx = 1 and dz = 0 give about (-0.71, 0.71, 0).
                g.normal = {-dx / length, 1.0f / length, -dz / length};
            }
        }
        // The anchor is subtracted in double precision and only the small remainder is narrowed,
        // so large world coordinates keep their detail.
        g.position = {static_cast<float>(s.position[0] - anchor[0]),
                      static_cast<float>(s.position[1] + lift - anchor[1]),
                      static_cast<float>(s.position[2] - anchor[2])};
        g.color = s.color;
        g.feature_id = s.feature_id;
    }
    layer.vertices = std::move(packed);
}

std::vector<std::uint32_t> draw_index_list(OverlayPrimitive primitive, const std::vector<std::uint32_t>& indices,
                                           std::size_t vertex_count) {
    const bool strip = primitive == OverlayPrimitive::LineStrip || primitive == OverlayPrimitive::TriangleStrip;
    // Points, lines and triangles are already lists, so their indices go back unchanged and an
    // empty list stays empty.
    if (!strip) return indices;
    std::vector<std::uint32_t> order = indices;
    if (order.empty()) {
        // A strip is read from its vertices in order when it has no indices.
        const std::size_t n = std::min<std::size_t>(vertex_count, std::numeric_limits<std::uint32_t>::max());
        order.resize(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    }
    std::vector<std::uint32_t> list;
    if (primitive == OverlayPrimitive::LineStrip) {
        // Indices 4, 7, 9 become the pairs 4, 7 and 7, 9. Adding to i instead of subtracting from
        // the size avoids unsigned wrap-around when the strip is empty.
        for (std::size_t i = 0; i + 1 < order.size(); ++i) list.insert(list.end(), {order[i], order[i + 1]});
    } else {
        // Every second triangle of a strip swaps its first two corners so
        // that all of them keep the first one's winding.
        for (std::size_t i = 0; i + 2 < order.size(); ++i) {
            // Indices 0, 1, 2, 3 give the triangles 0, 1, 2 and 2, 1, 3.
            if (i % 2 == 0) list.insert(list.end(), {order[i], order[i + 1], order[i + 2]});
            else list.insert(list.end(), {order[i + 1], order[i], order[i + 2]});
        }
    }
    return list;
}

std::optional<render::picking::LayerBvhData> build_layer_bvh(std::uint32_t layer_id, std::string name,
                                                     const std::vector<VectorVertex>& vertices,
                                                     const std::vector<std::uint32_t>& indices,
                                                     OverlayPrimitive primitive) {
    // Only triangle lists can be picked: strips, lines and points cannot.
    if (primitive != OverlayPrimitive::Triangles || indices.empty()) return std::nullopt;
    const auto corner = [&vertices](std::uint32_t index) -> foundation::math::Vec3 {
        // A bad index yields a corner at the origin instead of dropping the triangle, so triangles
        // and features stay the same length.
        if (index >= vertices.size()) return {0.0f, 0.0f, 0.0f};
        const auto& p = vertices[index].position;
        return {p[0], p[1], p[2]};
    };
    // One or two indices left over at the end are ignored: 7 indices make 2 triangles.
    const std::size_t count = indices.size() / 3;
    std::vector<mesh::bvh::Triangle> triangles;
    std::vector<std::uint32_t> features;
    triangles.reserve(count);
    features.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t a = indices[3 * k], b = indices[3 * k + 1], c = indices[3 * k + 2];
        triangles.push_back({corner(a), corner(b), corner(c)});
        // The first corner decides the feature of the whole triangle; when its index is out of
        // range, the layer's id stands in.
        features.push_back(a < vertices.size() ? vertices[a].feature_id : layer_id);
    }
    auto bvh = mesh::bvh::build_bvh(triangles, mesh::bvh::BuildOptions{});
    // A failed build gives the same empty result as a layer that cannot be picked, so the caller
    // cannot tell them apart.
    if (!bvh) return std::nullopt;
    render::picking::LayerBvhData layer;
    layer.name = std::move(name);
    layer.layer_id = layer_id;
    layer.nodes = std::move(bvh->nodes);
    // The layer's world bounds stay empty: the ray cast reads the nodes'.
    const float inf = std::numeric_limits<float>::infinity();
    layer.bounds.min = {inf, inf, inf};
    layer.bounds.max = {-inf, -inf, -inf};
    layer.triangles.reserve(bvh->indices.size());
    layer.feature_ids.reserve(bvh->indices.size());
    // Triangles and features are copied in the order of the BVH's index list, because its nodes
    // refer to positions in that list. An order of 2, 0, 1 rearranges both arrays alike, so one
    // position still describes one triangle.
    for (const std::uint32_t i : bvh->indices) {
        layer.triangles.push_back(triangles[i]);
        layer.feature_ids.push_back(features[i]);
    }
    return layer;
}

float drawn_pixel_size(float requested) noexcept {
    // NaN fails both comparisons and draws a pixel.
    if (!(requested > 1.0f)) return 1.0f;
    // Sizes above 1 pass through up to the limit, while 0.5 or a negative size has already become
    // 1.
    return std::min(requested, kMaxOverlayPixelSize);
}

// Uses the clamped size, so a requested width of 0.5 or NaN counts as one pixel and not as wide.
// Triangle layers never do, whatever their sizes say.
bool draws_wide(const VectorOverlayLayer& layer) noexcept {
    switch (layer.primitive) {
        case OverlayPrimitive::Points: return drawn_pixel_size(layer.point_size) > 1.0f;
        case OverlayPrimitive::Lines:
        case OverlayPrimitive::LineStrip: return drawn_pixel_size(layer.line_width) > 1.0f;
        default: return false;
    }
}

bool draws_indexed(const VectorOverlayLayer& layer) noexcept {
    // Strips count as indexed even without indices of their own, since draw_index_list generates a
    // list for them.
    const bool strip = layer.primitive == OverlayPrimitive::LineStrip || layer.primitive == OverlayPrimitive::TriangleStrip;
    return strip || !layer.indices.empty();
}

VectorOverlayUniforms vector_layer_uniforms(const VectorRenderParams& params, const VectorOverlayLayer& layer,
                                            float global_opacity) {
    VectorOverlayUniforms u;
    std::copy(params.view_proj.begin(), params.view_proj.end(), u.view_proj.begin());
    u.sun_dir = {params.sun_dir[0], params.sun_dir[1], params.sun_dir[2], 0.0f};
    u.lighting = params.lighting;
    // The two opacities multiply, so 0.5 on the layer and 0.5 overall draw at 0.25. Sizes go
    // through the same clamp as draws_wide, so the shader sees the size that decision was based
    // on.
    u.layer_params = {layer.opacity * global_opacity, layer.depth_bias, drawn_pixel_size(layer.line_width),
                      drawn_pixel_size(layer.point_size)};
    u.highlight_color = params.highlight_color;
    u.selected_feature_id = params.selected_feature_id;
    u.indexed = draws_indexed(layer) ? 1u : 0u;
    u.viewport = {params.viewport[0], params.viewport[1], 0.0f, 0.0f};
    u.render_origin_span = params.render_origin_span;
    return u;
}

}  // namespace qv::viewer::terrain
