// The vector overlay stack: primitive names, layer ids, packing relative to
// an anchor with and without draping, and the pick structure of a layer.
#include "viewer/terrain/vector_overlay_stack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "viewer/terrain/terrain_values.hpp"

namespace qv::viewer::terrain {
namespace {

ViewerVectorVertex at(double x, double y, double z, std::uint32_t feature = 1) {
    ViewerVectorVertex v;
    v.position = {x, y, z};
    v.color = {1.0f, 1.0f, 1.0f, 1.0f};
    v.feature_id = feature;
    return v;
}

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

TEST(VectorOverlayStack, IdsAreTheGivenOneOrTheNextFreeAndAGivenOneReplaces) {
    VectorOverlayStack stack;
    VectorOverlayLayer a;
    a.name = "a";
    EXPECT_EQ(stack.add_layer(std::nullopt, a), 1u);
    a.name = "b";
    EXPECT_EQ(stack.add_layer(7, a), 7u);
    a.name = "c";
    EXPECT_EQ(stack.add_layer(std::nullopt, a), 8u);
    a.name = "b2";
    EXPECT_EQ(stack.add_layer(7, a), 7u);
    EXPECT_EQ(stack.ids(), (std::vector<std::uint32_t>{1, 7, 8}));
    EXPECT_EQ(stack.find(7)->name, "b2");
    EXPECT_TRUE(stack.remove_layer(1));
    EXPECT_FALSE(stack.remove_layer(1));
    EXPECT_EQ(stack.ids(), (std::vector<std::uint32_t>{7, 8}));
}

TEST(VectorOverlayStack, AChosenIdNeverReplacesALayerOnceTheLargestIdIsTaken) {
    VectorOverlayStack stack;
    VectorOverlayLayer layer;
    layer.name = "first";
    EXPECT_EQ(stack.add_layer(std::nullopt, layer), 1u);
    layer.name = "last";
    EXPECT_EQ(stack.add_layer(0xFFFFFFFFu, layer), 0xFFFFFFFFu);
    layer.name = "new";
    EXPECT_EQ(stack.add_layer(std::nullopt, layer), 2u);
    EXPECT_EQ(stack.find(1)->name, "first");
    EXPECT_EQ(stack.ids(), (std::vector<std::uint32_t>{1, 0xFFFFFFFFu, 2}));
}

TEST(VectorOverlayStack, PackingIsRelativeToTheAnchorAndDrapesOnTheDrawnSample) {
    // 2 x 2 samples over x, z in [0, 10]: 0 and 10 in the first row, 20 and
    // 30 in the second; drawn at (h - 0) x 2.
    TerrainValues t;
    t.width = 2;
    t.height = 2;
    t.heights = {0.0f, 10.0f, 20.0f, 30.0f};
    t.origin = {0.0, 0.0};
    t.span = {10.0, 10.0};
    t.z_scale = 2.0f;
    VectorOverlayLayer layer;
    layer.source_vertices = {at(2.0, 99.0, 2.0), at(7.0, 99.0, 2.0), at(7.0, 99.0, 7.0), at(-5.0, 0.0, 20.0)};
    layer.drape_offset = 1.0f;
    const math::DVec3 anchor{1.0, 2.0, 3.0};

    repack_source_vertices(layer, &t, anchor);
    ASSERT_EQ(layer.packed_positions.size(), 4u);
    EXPECT_FLOAT_EQ(layer.packed_positions[0].y, 97.0f);  // not draped: as given
    EXPECT_FLOAT_EQ(layer.packed_positions[3].x, -6.0f);

    layer.drape = true;
    repack_source_vertices(layer, &t, anchor);
    const float expected_y[] = {0.0f * 2 + 1 - 2, 10.0f * 2 + 1 - 2, 30.0f * 2 + 1 - 2, 20.0f * 2 + 1 - 2};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(layer.packed_positions[i].y, expected_y[i]) << i;
    EXPECT_FLOAT_EQ(layer.packed_positions[2].z, 4.0f);
    // Without a terrain a draped layer keeps its heights.
    repack_source_vertices(layer, nullptr, anchor);
    EXPECT_FLOAT_EQ(layer.packed_positions[1].y, 97.0f);
}

TEST(VectorOverlayStack, ThePickStructureHoldsEachTriangleWithItsFirstVertexFeature) {
    // A strip of four vertices: two triangles, features 3 and 4.
    VectorOverlayRenderData data;
    data.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    data.feature_ids = {3, 4, 5, 6};
    data.primitive = OverlayPrimitive::TriangleStrip;
    auto layer = build_layer_bvh(9, "strip", data);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->layer_id, 9u);
    EXPECT_EQ(layer->name, "strip");
    ASSERT_EQ(layer->triangles.size(), 2u);
    std::vector<std::uint32_t> features = layer->feature_ids;
    std::sort(features.begin(), features.end());
    EXPECT_EQ(features, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_FLOAT_EQ(layer->bounds.max.x, 1.0f);
    EXPECT_FLOAT_EQ(layer->bounds.max.z, 1.0f);

    // A list by index: the index past the vertices drops its triangle.
    data.primitive = OverlayPrimitive::Triangles;
    data.indices = {3, 2, 1, 0, 1, 9};
    layer = build_layer_bvh(2, "list", data);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->triangles.size(), 1u);
    EXPECT_EQ(layer->feature_ids, (std::vector<std::uint32_t>{6}));

    // Lines and points, and a list of no whole triangle, are not pickable.
    data.indices.clear();
    data.primitive = OverlayPrimitive::Lines;
    EXPECT_FALSE(build_layer_bvh(1, "lines", data));
    data.primitive = OverlayPrimitive::Triangles;
    data.positions.resize(2);
    EXPECT_FALSE(build_layer_bvh(1, "short", data));
}

}  // namespace
}  // namespace qv::viewer::terrain
