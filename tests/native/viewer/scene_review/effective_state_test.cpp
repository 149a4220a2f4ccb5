// The effective content of an installed review: the base state, then the
// visible layers' content in declaration order (the active variant's
// layers with the overrides applied), the variant's preset in place of the
// base preset; a hidden layer contributes nothing. And the reading back of
// the JSON objects a review keeps as text.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "viewer/scene_review/effective_state.hpp"

namespace qv::viewer::scene_review {
namespace {

commands::ViewerReviewLayerConfig content_layer(const std::string& id) {
    commands::ViewerReviewLayerConfig layer;
    layer.id = id;
    layer.raster_overlays.push_back({id + ".raster", id + ".png", std::nullopt, std::nullopt, std::nullopt});
    commands::ViewerVectorOverlayLayerConfig vector;
    vector.name = id + ".vector";
    layer.vector_overlays.push_back(vector);
    layer.labels.push_back({R"({"kind":"point","text":")" + id + R"(","world_pos":[0,0,0]})"});
    commands::ViewerTerrainScatterBatchConfig batch;
    batch.name = id + ".scatter";
    layer.scatter_batches.push_back(batch);
    return layer;
}

// The registry of a review with a base raster and the layers a, b and c;
// the variant "ab" lists a and b (b twice), "bare" none and has an empty
// preset, "none" has no preset.
ViewerSceneReviewRegistry review(std::optional<std::string> active) {
    ViewerSceneReviewRegistry registry;
    auto& state = registry.state;
    state.base_state.preset = commands::JsonObjectText{R"({"cam_phi":10})"};
    state.base_state.raster_overlays.push_back({"base.raster", "base.png", std::nullopt, 0.5f, 2});
    state.base_state.labels.push_back({R"({"kind":"point","text":"base","world_pos":[0,0,0]})"});
    state.review_layers = {content_layer("a"), content_layer("b"), content_layer("c")};
    commands::ViewerSceneVariantConfig ab;
    ab.id = "ab";
    ab.active_layer_ids = {"b", "a", "b"};
    ab.preset = commands::JsonObjectText{R"({"cam_phi":20})"};
    commands::ViewerSceneVariantConfig bare;
    bare.id = "bare";
    bare.preset = commands::JsonObjectText{"{}"};
    commands::ViewerSceneVariantConfig none;
    none.id = "none";
    none.active_layer_ids = {"c"};
    state.variants = {ab, bare, none};
    state.active_variant_id = std::move(active);
    return registry;
}

std::vector<std::string> raster_names(const commands::ViewerSceneBaseStateConfig& effective) {
    std::vector<std::string> names;
    for (const auto& r : effective.raster_overlays) names.push_back(r.name);
    return names;
}

TEST(EffectiveReviewState, VisibleLayersFollowTheBaseInDeclarationOrder) {
    struct Case {
        std::optional<std::string> active;
        std::map<std::string, bool> overrides;
        std::vector<std::string> rasters;
        std::string preset;
    };
    const Case cases[] = {
        // No variant: the base state alone, with its own preset.
        {std::nullopt, {}, {"base.raster"}, R"({"cam_phi":10})"},
        // Declaration order, not the variant's order; a repeat counts once.
        {"ab", {}, {"base.raster", "a.raster", "b.raster"}, R"({"cam_phi":20})"},
        // An override hides a listed layer and shows an unlisted one.
        {"ab", {{"a", false}, {"c", true}}, {"base.raster", "b.raster", "c.raster"}, R"({"cam_phi":20})"},
        {std::nullopt, {{"c", true}}, {"base.raster", "c.raster"}, R"({"cam_phi":10})"},
        // An empty preset replaces the base preset too.
        {"bare", {}, {"base.raster"}, "{}"},
        {"none", {}, {"base.raster", "c.raster"}, R"({"cam_phi":10})"},
    };
    for (const Case& c : cases) {
        auto registry = review(c.active);
        registry.layer_visibility_overrides = c.overrides;
        const auto effective = effective_review_state(registry);
        ASSERT_TRUE(effective) << effective.error();
        EXPECT_EQ(raster_names(*effective), c.rasters) << c.active.value_or("-");
        ASSERT_TRUE(effective->preset);
        EXPECT_EQ(effective->preset->text, c.preset);
        // Every list grows by the same layers.
        const std::size_t layers = c.rasters.size() - 1;
        EXPECT_EQ(effective->vector_overlays.size(), layers);
        EXPECT_EQ(effective->labels.size(), layers + 1);
        EXPECT_EQ(effective->scatter_batches.size(), layers);
    }
}

TEST(EffectiveReviewState, EveryListKeepsTheBaseFirstAndTheLayersInOrder) {
    auto registry = review("ab");
    const auto effective = effective_review_state(registry);
    ASSERT_TRUE(effective) << effective.error();
    EXPECT_EQ(effective->raster_overlays[0].opacity, 0.5f);
    EXPECT_EQ(effective->raster_overlays[0].z_order, 2);
    EXPECT_EQ(effective->vector_overlays[0].name, "a.vector");
    EXPECT_EQ(effective->vector_overlays[1].name, "b.vector");
    EXPECT_EQ(effective->labels[0].text, R"({"kind":"point","text":"base","world_pos":[0,0,0]})");
    EXPECT_EQ(effective->labels[2].text, R"({"kind":"point","text":"b","world_pos":[0,0,0]})");
    EXPECT_EQ(effective->scatter_batches[1].name, "b.scatter");
}

TEST(EffectiveReviewState, AnInvalidStateFailsWithItsValidationMessage) {
    auto registry = review("ab");
    registry.state.review_layers[2].id = "a";
    const auto effective = effective_review_state(registry);
    ASSERT_FALSE(effective);
    EXPECT_EQ(effective.error(), "Duplicate review layer ID: a");
    registry = review("autumn");
    EXPECT_EQ(effective_review_state(registry).error(), "active_variant_id 'autumn' does not match any variant");
}

TEST(EffectiveReviewState, AnEmptyRegistryHasNoContent) {
    const auto effective = effective_review_state(ViewerSceneReviewRegistry{});
    ASSERT_TRUE(effective) << effective.error();
    EXPECT_FALSE(effective->preset);
    EXPECT_TRUE(effective->raster_overlays.empty() && effective->vector_overlays.empty() &&
                effective->labels.empty() && effective->scatter_batches.empty());
}

TEST(ReviewObjectText, ReadsBackWithinTheEngineNestingLimit) {
    const auto object = parse_object_text({R"({"kind":"point","world_pos":[1,2,3]})"});
    ASSERT_TRUE(object) << object.error();
    ASSERT_EQ(object->kind, foundation::json::Kind::Object);
    EXPECT_EQ(object->names, (std::vector<std::string>{"kind", "world_pos"}));

    // 512 levels read; one more is refused before anything is built.
    const auto nested = [](std::size_t arrays) {
        return commands::JsonObjectText{R"({"kind":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}"};
    };
    EXPECT_TRUE(parse_object_text(nested(511)));
    const auto deep = parse_object_text(nested(512));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().rfind("JSON nesting deeper than 512 levels at byte ", 0), 0u) << deep.error();
}

}  // namespace
}  // namespace qv::viewer::scene_review
