// The registry's default visibility, its overrides on top, and the summary
// it publishes.
#include <gtest/gtest.h>

#include "viewer/scene_review/review_registry.hpp"
#include "viewer/scene_review/review_states.hpp"

namespace qv::viewer::scene_review {
namespace {

using testing::layer;
using testing::variant;
using Ids = std::set<std::string>;

// Tests what a registry derives from its state. The defaults are the layers of the active variant,
// the effective set is the defaults with the overrides applied, and snapshot() is the summary made
// from the variants and layers. The tests fill the registry's public fields directly and call no
// command, so nothing here validates the state, and even duplicate variant ids can be set up.
TEST(ReviewRegistry, TheDefaultRegistryPublishesAnEmptySummary) {
    const ViewerSceneReviewRegistry registry;
    const ipc_state::SceneReviewSnapshot snapshot = registry.snapshot();
    EXPECT_TRUE(snapshot.variants.empty());
    EXPECT_TRUE(snapshot.review_layers.empty());
    EXPECT_EQ(snapshot.active_variant_id, std::nullopt);
    EXPECT_EQ(registry.default_visible_layer_ids(), Ids{});
    EXPECT_EQ(registry.effective_visible_layer_ids(), Ids{});
}

TEST(ReviewRegistry, DefaultVisibilityIsTheActiveVariantsLayers) {
    struct Case {
        std::optional<std::string> active;
        Ids want;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {"autumn", {}},  // names no variant: every layer hidden
        {"Summer", {}},  // ids match byte for byte
        {"summer", {"roads"}},
        {"twice", {"roads"}},
        {"both", {"roads", "rivers"}},
    };
    ViewerSceneReviewRegistry registry;
    registry.state.review_layers = {layer("roads"), layer("rivers")};
    // "summer" occurs twice and the first one counts, giving roads and not rivers. In "twice" the
    // repeated layer id collapses, because the result is a set.
    registry.state.variants = {variant("summer", {"roads"}), variant("twice", {"roads", "roads"}),
                               variant("both", {"rivers", "roads"}), variant("summer", {"rivers"})};
    for (const Case& c : cases) {
        registry.state.active_variant_id = c.active;
        EXPECT_EQ(registry.default_visible_layer_ids(), c.want) << c.active.value_or("(none)");
    }
}

TEST(ReviewRegistry, OverridesShowAndHideOnTopOfTheDefaults) {
    ViewerSceneReviewRegistry registry;
    registry.state = testing::roads_and_rivers();
    // Both overrides go against summer's defaults, so the effective set is the exact opposite:
    // roads drops out and rivers comes in.
    registry.layer_visibility_overrides = {{"roads", false}, {"rivers", true}};
    EXPECT_EQ(registry.default_visible_layer_ids(), Ids{"roads"});
    EXPECT_EQ(registry.effective_visible_layer_ids(), Ids{"rivers"});
    // With an active id that names no variant the defaults are empty, yet an override still shows
    // its layer.
    registry.state.active_variant_id = "autumn";
    registry.layer_visibility_overrides = {{"roads", true}};
    EXPECT_EQ(registry.effective_visible_layer_ids(), Ids{"roads"});
}

TEST(ReviewRegistry, TheSummaryCopiesVariantsAndCountsLayerContent) {
    ViewerSceneReviewRegistry registry;
    commands::ViewerReviewLayerConfig roads = layer("roads");
    roads.name = "Roads";
    roads.description = "paved";
    // Four different sizes, 2, 1, 3 and 4, so that two counts swapped in the summary would be
    // noticed.
    roads.raster_overlays.resize(2);
    roads.vector_overlays.resize(1);
    roads.labels.resize(3);
    roads.scatter_batches.resize(4);
    // An empty JSON object still counts as a preset, so the summary says true for summer and false
    // for winter. The repeated layer id is copied as it stands.
    commands::ViewerSceneVariantConfig summer = variant("summer", {"roads", "roads"}, "{}");
    summer.name = "Summer";
    registry.state.review_layers = {roads, layer("rivers")};
    registry.state.variants = {summer, variant("winter", {})};
    registry.state.active_variant_id = "winter";
    // Applied ids and overrides are set although the expected summary has no place for them.
    registry.applied_label_ids = {7};
    registry.layer_visibility_overrides = {{"rivers", true}};

    const ipc_state::SceneReviewSnapshot want{
        {{"summer", "Summer", std::nullopt, {"roads", "roads"}, true},
         {"winter", std::nullopt, std::nullopt, {}, false}},
        {{"roads", "Roads", "paved", 2, 1, 3, 4}, {"rivers", std::nullopt, std::nullopt, 0, 0, 0, 0}},
        "winter",
    };
    EXPECT_EQ(registry.snapshot(), want);
}

}  // namespace
}  // namespace qv::viewer::scene_review
