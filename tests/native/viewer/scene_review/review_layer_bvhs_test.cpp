// The picking structures of a review's new vector layers: only the layers
// with a new id, in the staged stack's order, and only those that yield a
// structure (indexed triangle lists).
#include <gtest/gtest.h>

#include "viewer/scene_review/review_layer_bvhs.hpp"

namespace qv::viewer::scene_review {
namespace {

struct StagedEntry {
    std::uint32_t id = 0;
    terrain::VectorOverlayLayer layer;
};

StagedEntry entry(std::uint32_t id, terrain::OverlayPrimitive primitive, std::vector<std::uint32_t> indices) {
    StagedEntry e;
    e.id = id;
    e.layer.name = "layer" + std::to_string(id);
    e.layer.primitive = primitive;
    e.layer.indices = std::move(indices);
    std::vector<terrain::VectorVertex> vertices(3);
    vertices[1].position = {1.0f, 0.0f, 0.0f};
    vertices[2].position = {0.0f, 0.0f, 1.0f};
    for (auto& v : vertices) v.feature_id = 40 + id;
    e.layer.vertices = std::move(vertices);
    return e;
}

TEST(ReviewLayerBvhs, OnlyNewIndexedTriangleLayersInStackOrder) {
    using P = terrain::OverlayPrimitive;
    const std::vector<StagedEntry> staged = {
        entry(7, P::Triangles, {0, 1, 2}),  // kept from before the review
        entry(9, P::Triangles, {0, 1, 2}),
        entry(8, P::Lines, {0, 1}),          // new, but lines pick nothing
        entry(3, P::Triangles, {}),          // new, but without indices
        entry(4, P::Triangles, {0, 2, 1}),
    };
    const auto layers = collect_review_layer_bvhs(staged, {4, 3, 8, 9});
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].layer_id, 9u);
    EXPECT_EQ(layers[0].name, "layer9");
    EXPECT_EQ(layers[0].feature_ids, (std::vector<std::uint32_t>{49}));
    EXPECT_EQ(layers[1].layer_id, 4u);
    EXPECT_EQ(layers[1].feature_ids, (std::vector<std::uint32_t>{44}));
    EXPECT_TRUE(collect_review_layer_bvhs(staged, {}).empty());
}

}  // namespace
}  // namespace qv::viewer::scene_review
