// The vector overlays on the CPU: primitive names, packing relative to an
// anchor with and without draping (bilinear heights, the surface normal),
// the index lists strips are drawn with, the per-layer uniform block, and
// the pick structure of a triangle layer.
#include "viewer/terrain/vector_overlay_stack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "viewer/terrain/terrain_values.hpp"

namespace qv::viewer::terrain {
namespace {

// The colour is fixed with four different channels, so a swapped pair would show after packing.
// Tests that do not look at features leave the id at 1.
commands::ViewerVectorVertex at(double x, double y, double z, std::uint32_t feature = 1) {
    commands::ViewerVectorVertex v;
    v.position = {x, y, z};
    v.color = {0.25f, 0.5f, 0.75f, 1.0f};
    v.feature_id = feature;
    return v;
}

// The underscore in the strip names is optional, but a space in its place is not accepted. Unknown
// and empty names give nullopt and not a default primitive.
TEST(VectorOverlayStack, PrimitiveNamesInAnyCase) {
    const struct {
        const char* text;
        std::optional<OverlayPrimitive> kind;
    } cases[] = {
        {"points", OverlayPrimitive::Points},         {"LINES", OverlayPrimitive::Lines},
        {"Line_Strip", OverlayPrimitive::LineStrip},  {"linestrip", OverlayPrimitive::LineStrip},
        {"triangles", OverlayPrimitive::Triangles},   {"TRIANGLE_STRIP", OverlayPrimitive::TriangleStrip},
        {"trianglestrip", OverlayPrimitive::TriangleStrip}, {"polygon", std::nullopt},
        {"", std::nullopt},                           {"line strip", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(overlay_primitive_from_str(c.text), c.kind) << c.text;
}

TEST(VectorOverlayStack, WithoutDrapingPositionsAreAnchorOffsetsAndNormalsPointUp) {
    VectorOverlayLayer layer;
    layer.source_vertices = std::vector<commands::ViewerVectorVertex>{at(1.0, 2.0, 3.0, 4), at(1e6 + 0.5, -7.0, 3.0, 5)};
    // A null terrain means no draping. The anchor equals the first vertex here, so that vertex
    // must land exactly on zero.
    repack_source_vertices(layer, nullptr, {1.0, 2.0, 3.0});
    ASSERT_EQ(layer.vertices.size(), 2u);
    const VectorVertex& v = layer.vertices[0];
    EXPECT_EQ(v.position, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(v.normal, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(v.color, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(v.uv, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(v.feature_id, 4u);
    // The difference is taken in f64, so the far vertex keeps its half.
    EXPECT_EQ(layer.vertices[1].position[0], 999999.5f);
    // Fewer source vertices truncate the GPU list.
    layer.source_vertices = std::vector<commands::ViewerVectorVertex>{at(1.0, 2.0, 3.0, 4)};
    layer.drape = true;  // no terrain: as given
    repack_source_vertices(layer, nullptr, {0.0, 0.0, 0.0});
    ASSERT_EQ(layer.vertices.size(), 1u);
    EXPECT_EQ(layer.vertices[0].position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
}

// The arrays are shared by reference count, so copying a layer copies no vertices. Repacking
// therefore has to install a new array: written in place, it would shift the copy from x = 1 to x
// = 0 as well.
TEST(VectorOverlayStack, ACopyOfALayerSharesItsArraysUntilOneOfThemIsRepacked) {
    VectorOverlayLayer layer;
    layer.source_vertices = std::vector<commands::ViewerVectorVertex>{at(1.0, 2.0, 3.0)};
    layer.indices = std::vector<std::uint32_t>{0, 0, 0};
    repack_source_vertices(layer, nullptr, {0.0, 0.0, 0.0});
    const VectorOverlayLayer copy = layer;
    EXPECT_EQ(copy.source_vertices.data(), layer.source_vertices.data());
    EXPECT_EQ(copy.vertices.data(), layer.vertices.data());
    EXPECT_EQ(copy.indices.data(), layer.indices.data());
    // Repacking one (a reanchor) gives it new vertices; the copy keeps its own.
    repack_source_vertices(layer, nullptr, {1.0, 0.0, 0.0});
    EXPECT_EQ(layer.vertices[0].position, (std::array<float, 3>{0.0f, 2.0f, 3.0f}));
    EXPECT_EQ(copy.vertices[0].position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    // After the repack the copy is the sole owner of the old vertices, while the source vertices,
    // which repacking only reads, are still shared by both layers.
    EXPECT_EQ(copy.vertices.use_count(), 1);
    EXPECT_EQ(copy.source_vertices.data(), layer.source_vertices.data());
}

// With the origin at 0 and a span of 10, a world x of 2.5 is u = 0.25. Heights run row by row, and
// the fixed min_h and z_scale lift a sample h by (h - 5) x 2, so a sample of 5 adds nothing.
TerrainValues terrain(std::uint32_t width, std::uint32_t height, std::vector<float> heights) {
    TerrainValues t;
    t.width = width;
    t.height = height;
    t.heights = std::move(heights);
    t.origin = {0.0, 0.0};
    t.span = {10.0, 10.0};
    t.min_h = 5.0f;
    t.z_scale = 2.0f;
    return t;
}

TEST(VectorOverlayStack, DrapingLiftsOntoTheBilinearSurfaceWithItsNormal) {
    // Flat at 9: y = source y + (9 - 5) x 2 + 0.5 - anchor y, normal up.
    const TerrainValues flat = terrain(3, 3, std::vector<float>(9, 9.0f));
    VectorOverlayLayer layer;
    layer.drape = true;
    layer.drape_offset = 0.5f;
    layer.source_vertices = std::vector<commands::ViewerVectorVertex>{at(2.5, 1.0, 7.5), at(-20.0, 0.0, 40.0)};
    repack_source_vertices(layer, &flat, {0.0, 2.0, 0.0});
    // The drape height is added to the vertex's own y and does not replace it: 1 + 8 + 0.5 - 2 =
    // 7.5. The anchor is subtracted last, as without draping.
    EXPECT_FLOAT_EQ(layer.vertices[0].position[1], 1.0f + 8.0f + 0.5f - 2.0f);
    EXPECT_EQ(layer.vertices[0].normal, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    // Outside the footprint the edge samples hold.
    EXPECT_FLOAT_EQ(layer.vertices[1].position[1], 0.0f + 8.0f + 0.5f - 2.0f);

    // A ramp rising 4 per column along x over a 3 x 3 grid: columns at u
    // 0, 0.5, 1. At u = 0.25 the height is halfway between 5 and 9.
    const TerrainValues ramp = terrain(3, 3, {5, 9, 13, 5, 9, 13, 5, 9, 13});
    // The first vertex sits between columns 0 and 1 to test the interpolated height, the second on
    // the middle column, where the slope can be read on both sides without reaching the edge.
    layer.source_vertices = std::vector<commands::ViewerVectorVertex>{at(2.5, 0.0, 5.0), at(5.0, 0.0, 5.0)};
    layer.drape_offset = 0.0f;
    repack_source_vertices(layer, &ramp, {0.0, 0.0, 0.0});
    EXPECT_FLOAT_EQ(layer.vertices[0].position[1], (7.0f - 5.0f) * 2.0f);
    // At u = 0.5 the slope is read a third of the span each way: 8 per unit
    // of u over 2 x 10 x du (raw samples: neither min_h nor z_scale), 0.8.
    const float dx = 0.8f;
    // With du = 1/3 the samples lie at u = 1/6 and 5/6, where the ramp is 6.333 and 11.667: 5.333
    // / (2 x 10 x 1/3) = 0.8. The normal is (-0.8, 1, 0) over its length of 1.2806, about (-0.625,
    // 0.781, 0), and leans away from the rising side.
    const float length = std::sqrt(dx * dx + 1.0f);
    EXPECT_NEAR(layer.vertices[1].normal[0], -dx / length, 1e-5f);
    EXPECT_NEAR(layer.vertices[1].normal[1], 1.0f / length, 1e-5f);
    EXPECT_NEAR(layer.vertices[1].normal[2], 0.0f, 1e-6f);

    // A single column or row has no slope to read.
    const TerrainValues one_row = terrain(3, 1, {5, 9, 13});
    // This row still rises from 5 to 13 along x, yet the normal is straight up: one dimension of 1
    // is enough to skip the slope in both directions.
    repack_source_vertices(layer, &one_row, {0.0, 0.0, 0.0});
    EXPECT_EQ(layer.vertices[0].normal, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
}

// A line strip of n entries becomes n - 1 segments and a triangle strip n - 2 triangles. Every
// second triangle swaps its first two entries, so 1, 2, 3 is drawn as 2, 1, 3; without the swap
// the winding would alternate along the strip.
TEST(VectorOverlayStack, StripsAreDrawnAsTheListsOfTheirSegmentsAndTriangles) {
    using P = OverlayPrimitive;
    // An empty index list means different things: a strip numbers its vertices from 0 and expands
    // those, while a triangle list stays empty and is drawn without indices. A single index has no
    // segment and gives an empty list.
    const struct {
        P primitive;
        std::vector<std::uint32_t> indices;
        std::size_t vertices;
        std::vector<std::uint32_t> drawn;
    } cases[] = {
        {P::LineStrip, {0, 1, 2, 3}, 4, {0, 1, 1, 2, 2, 3}},
        {P::LineStrip, {}, 3, {0, 1, 1, 2}},
        {P::LineStrip, {5}, 6, {}},
        {P::TriangleStrip, {0, 1, 2, 3, 4}, 5, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {P::TriangleStrip, {}, 4, {0, 1, 2, 2, 1, 3}},
        {P::Lines, {0, 1, 2, 3}, 4, {0, 1, 2, 3}},
        {P::Triangles, {}, 3, {}},
        {P::Points, {2, 0}, 3, {2, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draw_index_list(c.primitive, c.indices, c.vertices), c.drawn)
            << overlay_primitive_name(c.primitive) << " of " << c.indices.size() << " indices";
}

TEST(VectorOverlayStack, TheUniformBlockCarriesTheFrameAndTheLayer) {
    VectorRenderParams params;
    params.view_proj[5] = 2.0f;
    params.lighting = {1.5f, 0.3f, 0.0f, 0.0f};
    params.render_origin_span = {-8.0f, -4.0f, 64.0f, 32.0f};
    params.sun_dir = {0.0f, 0.6f, 0.8f};
    params.selected_feature_id = 9;
    params.viewport = {64.0f, 48.0f};
    VectorOverlayLayer layer;
    layer.opacity = 0.8f;
    layer.depth_bias = 0.1f;
    layer.line_width = 2.0f;
    layer.point_size = 5.0f;
    const VectorOverlayUniforms u = vector_layer_uniforms(params, layer, 0.5f);
    EXPECT_EQ(u.view_proj[5], 2.0f);
    EXPECT_EQ(u.sun_dir, (std::array<float, 4>{0.0f, 0.6f, 0.8f, 0.0f}));
    EXPECT_EQ(u.lighting, params.lighting);
    // The first lane is the layer's opacity times the third argument, 0.8 x 0.5 = 0.4. Depth bias,
    // line width and point size follow in that order.
    EXPECT_EQ(u.layer_params, (std::array<float, 4>{0.4f, 0.1f, 2.0f, 5.0f}));
    EXPECT_EQ(u.highlight_color, (std::array<float, 4>{1.0f, 0.8f, 0.0f, 0.5f}));
    EXPECT_EQ(u.selected_feature_id, 9u);
    EXPECT_EQ(u.render_origin_span, params.render_origin_span);
    EXPECT_EQ(u.viewport, (std::array<float, 4>{64.0f, 48.0f, 0.0f, 0.0f}));
    EXPECT_EQ(u.indexed, 0u);  // a list without indices draws its vertices in order
}

// Drawn sizes are held between 1 and 64 pixels. NaN becomes 1, infinity becomes 64, and a request
// of 0.25 is drawn as 1.
TEST(VectorOverlayStack, SizesAreDrawnInRangeAndOnlyWidePointsAndLinesAreQuads) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> sizes[] = {{8.0f, 8.0f},  {1.5f, 1.5f}, {1.0f, 1.0f},   {0.25f, 1.0f},
                                             {-3.0f, 1.0f}, {nan, 1.0f},  {1000.0f, 64.0f}, {inf, 64.0f}};
    for (const auto& [requested, drawn] : sizes) EXPECT_EQ(drawn_pixel_size(requested), drawn) << requested;

    struct Case {
        OverlayPrimitive primitive;
        float line_width, point_size;
        bool indexed, wide, drawn_indexed;
    };
    // Only the size that belongs to the primitive counts: points of size 1 are not wide even with
    // a line width of 8, and triangles ignore both sizes. A width of exactly 1 needs no quads.
    const Case cases[] = {
        {OverlayPrimitive::Points, 1.0f, 8.0f, false, true, false},
        {OverlayPrimitive::Points, 8.0f, 1.0f, true, false, true},
        {OverlayPrimitive::Lines, 6.0f, 1.0f, true, true, true},
        {OverlayPrimitive::Lines, 1.0f, 6.0f, false, false, false},
        {OverlayPrimitive::LineStrip, 2.0f, 1.0f, false, true, true},  // a strip draws its expanded list
        {OverlayPrimitive::Triangles, 6.0f, 8.0f, true, false, true},
        {OverlayPrimitive::TriangleStrip, 6.0f, 8.0f, false, false, true},
    };
    for (const Case& c : cases) {
        VectorOverlayLayer layer;
        layer.primitive = c.primitive;
        layer.line_width = c.line_width;
        layer.point_size = c.point_size;
        if (c.indexed) layer.indices = std::vector<std::uint32_t>{0, 1};
        EXPECT_EQ(draws_wide(layer), c.wide) << overlay_primitive_name(c.primitive);
        EXPECT_EQ(draws_indexed(layer), c.drawn_indexed) << overlay_primitive_name(c.primitive);
        // The flag in the uniform block has to agree with draws_indexed. Strips set it without
        // indices of their own, because their expanded list is an index list.
        EXPECT_EQ(vector_layer_uniforms(VectorRenderParams{}, layer, 1.0f).indexed, c.drawn_indexed ? 1u : 0u);
    }
}

TEST(VectorOverlayStack, OnlyATriangleListWithIndicesIsPickable) {
    std::vector<VectorVertex> vertices(4);
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].position = {corners[i][0], corners[i][1], corners[i][2]};
        // The vertices get ids 3 to 6, none equal to the layer id 9, so a 9 among the features can
        // only come from the fallback.
        vertices[i].feature_id = 3 + i;
    }
    // Two triangles and a left-over index; the second triangle starts past
    // the vertices: it reads (0, 0, 0) there and takes the layer's id.
    auto layer = build_layer_bvh(9, "parcels", vertices, {3, 2, 1, 7, 1, 0, 2}, OverlayPrimitive::Triangles);
    // The indices split into (3, 2, 1) and (7, 1, 0), and the last 2 is dropped. A triangle takes
    // the feature of its first vertex: vertex 3 gives 3 + 3 = 6, and vertex 7 does not exist, so
    // the layer id 9 is used.
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->layer_id, 9u);
    EXPECT_EQ(layer->name, "parcels");
    ASSERT_EQ(layer->triangles.size(), 2u);
    // Sorting a copy keeps the check independent of the order in which the build leaves the
    // triangles.
    std::vector<std::uint32_t> features = layer->feature_ids;
    std::sort(features.begin(), features.end());
    EXPECT_EQ(features, (std::vector<std::uint32_t>{6, 9}));
    // Triangles and feature ids are parallel arrays, so the position of id 9 also finds its
    // triangle. There v0 is the zero point and v1 is vertex 1, with x = 1.
    const auto past = std::find(layer->feature_ids.begin(), layer->feature_ids.end(), 9u) - layer->feature_ids.begin();
    EXPECT_EQ(layer->triangles[past].v0.x, 0.0f);
    EXPECT_EQ(layer->triangles[past].v1.x, 1.0f);
    // The layer's own bounds stay empty; its nodes bound the triangles.
    EXPECT_TRUE(std::isinf(layer->bounds.min.x) && layer->bounds.min.x > 0);
    EXPECT_TRUE(std::isinf(layer->bounds.max.x) && layer->bounds.max.x < 0);
    ASSERT_FALSE(layer->nodes.empty());
    EXPECT_EQ(layer->nodes[0].bounds.max.x, 1.0f);

    // These primitives are refused even with three valid indices, and a triangle list without
    // indices is refused too, although its vertices could be drawn in order. A caller has to
    // expect an empty result for such layers.
    for (const OverlayPrimitive p : {OverlayPrimitive::TriangleStrip, OverlayPrimitive::Lines,
                                     OverlayPrimitive::LineStrip, OverlayPrimitive::Points})
        EXPECT_FALSE(build_layer_bvh(1, "x", vertices, {0, 1, 2}, p)) << overlay_primitive_name(p);
    EXPECT_FALSE(build_layer_bvh(1, "no indices", vertices, {}, OverlayPrimitive::Triangles));
}

}  // namespace
}  // namespace qv::viewer::terrain
