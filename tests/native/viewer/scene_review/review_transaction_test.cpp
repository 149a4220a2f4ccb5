// The scene-review commands as transactions: what each changes, what a
// refused one leaves alone, and how a failed re-application is undone.
#include <gtest/gtest.h>

#include "viewer/scene_review/review_states.hpp"
#include "viewer/scene_review/review_transaction.hpp"

namespace qv::viewer::scene_review {
namespace {

using testing::layer;
using testing::registry_text;
using testing::roads_and_rivers;
using testing::variant;
using Overrides = std::map<std::string, bool>;

// A re-application that records what it was asked to apply, writes new
// applied ids as the real one does, and fails when told to.
struct FakeReapply {
    // Unset means success. As the first member it can be set by FakeReapply{"staging failed"}, and
    // its text becomes the reason in both error messages.
    std::optional<std::string> failure;
    // Tells a command refused beforehand (0) from one that got as far as re-applying (1).
    int calls = 0;
    // The registry as it was on entry to the latest call, taken before the ids below are
    // overwritten.
    std::string seen;

    // The returned function holds a pointer to this object, so the fake must outlive it. Functions
    // taken from one fake add to the same call count.
    ReviewReapply function() {
        return [this](ViewerSceneReviewRegistry& registry) -> Result<void, std::string> {
            ++calls;
            seen = registry_text(registry);
            // The ids from 90 up never occur in installed_registry(), so a test can tell them from
            // the old ones. They are written before the failure is returned, which gives a failed
            // attempt something to undo.
            registry.applied_raster_overlay_ids = {90, 91};
            registry.applied_vector_overlay_ids = {92};
            registry.applied_label_ids = {93};
            if (failure) return unexpected(*failure);
            return {};
        };
    }
};

// A registry after a successful install, with applied ids and an override.
ViewerSceneReviewRegistry installed_registry() {
    ViewerSceneReviewRegistry r;
    r.state = roads_and_rivers();
    r.applied_raster_overlay_ids = {1, 2};
    r.applied_vector_overlay_ids = {3};
    r.applied_label_ids = {4, 5};
    // A real deviation, since the active variant summer hides rivers. Losing or keeping it is
    // visible in registry_text().
    r.layer_visibility_overrides = {{"rivers", true}};
    return r;
}

// The ASSERT leaves this helper but not the calling test, which goes on to its next check. Both
// texts end in the same reason and differ in what precedes it.
void expect_failure(const ReviewTransactionResult& result, const std::string& console, const std::string& error) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().console_line, console);
    EXPECT_EQ(result.error().command_error, error);
}

TEST(ReviewTransaction, InstallingAStateReappliesItWithoutOverridesAndPublishesIt) {
    ViewerSceneReviewRegistry registry = installed_registry();
    FakeReapply fake;
    commands::ViewerSceneReviewStateConfig next = roads_and_rivers();
    next.active_variant_id = "winter";
    const auto result = set_scene_review_state(registry, next, fake.function());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(fake.calls, 1);
    // The re-application sees the new state, no overrides and the ids it
    // is to replace.
    ViewerSceneReviewRegistry expected_seen = installed_registry();
    // The expected view is the old registry with the state replaced and the overrides emptied; its
    // applied ids are still 1 to 5, so the re-application can find what it has to remove.
    expected_seen.state = next;
    expected_seen.layer_visibility_overrides.clear();
    EXPECT_EQ(fake.seen, registry_text(expected_seen));
    EXPECT_EQ(result.value(), registry.snapshot());
    EXPECT_EQ(result.value().active_variant_id, "winter");
    // After a success the ids written by the re-application stay.
    EXPECT_EQ(registry.applied_label_ids, (std::vector<std::uint64_t>{93}));
}

TEST(ReviewTransaction, AStateThatFailsValidationChangesNothing) {
    struct Case {
        const char* what;
        commands::ViewerSceneReviewStateConfig state;
        const char* reason;
    };
    // Each state is the valid roads_and_rivers() with one thing wrong, so the reason reported can
    // come from that alone.
    commands::ViewerSceneReviewStateConfig duplicate_layer = roads_and_rivers();
    duplicate_layer.review_layers.push_back(layer("roads"));
    commands::ViewerSceneReviewStateConfig unknown_layer = roads_and_rivers();
    unknown_layer.variants.push_back(variant("autumn", {"lakes"}));
    commands::ViewerSceneReviewStateConfig unknown_active = roads_and_rivers();
    unknown_active.active_variant_id = "autumn";
    const Case cases[] = {
        {"duplicate layer", duplicate_layer, "Duplicate review layer ID: roads"},
        {"unknown layer", unknown_layer, "Variant 'autumn' references unknown review layer ID 'lakes'"},
        {"unknown active", unknown_active, "active_variant_id 'autumn' does not match any variant"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh registry and fake for each case, so that a change made by one could not hide in
        // the next.
        ViewerSceneReviewRegistry registry = installed_registry();
        const std::string before = registry_text(registry);
        FakeReapply fake;
        expect_failure(set_scene_review_state(registry, c.state, fake.function()),
                       std::string("[scene_review] failed to install review state: ") + c.reason,
                       std::string("scene_review_transaction_failed: ") + c.reason);
        // Validation has to finish before the re-application is called at all.
        EXPECT_EQ(fake.calls, 0);
        EXPECT_EQ(registry_text(registry), before);
    }
}

TEST(ReviewTransaction, UnknownIdsAreRefusedBeforeAnyChange) {
    // One registry serves all the refusals below, so a change made by any of them would still show
    // in the comparison at the end.
    ViewerSceneReviewRegistry registry = installed_registry();
    const std::string before = registry_text(registry);
    FakeReapply fake;
    expect_failure(apply_scene_variant(registry, "X", fake.function()),
                   "[scene_review] failed to apply variant 'X': Unknown scene variant: X",
                   "scene_variant_transaction_failed: Unknown scene variant: X");
    // Ids are compared byte for byte.
    expect_failure(apply_scene_variant(registry, "Summer", fake.function()),
                   "[scene_review] failed to apply variant 'Summer': Unknown scene variant: Summer",
                   "scene_variant_transaction_failed: Unknown scene variant: Summer");
    // The layer message also quotes the visibility asked for, as true or false.
    expect_failure(set_review_layer_visible(registry, "lakes", true, fake.function()),
                   "[scene_review] failed to set layer 'lakes' visible=true: Unknown review layer: lakes",
                   "review_layer_transaction_failed: Unknown review layer: lakes");
    expect_failure(set_review_layer_visible(registry, "", false, fake.function()),
                   "[scene_review] failed to set layer '' visible=false: Unknown review layer: ",
                   "review_layer_transaction_failed: Unknown review layer: ");
    EXPECT_EQ(fake.calls, 0);
    EXPECT_EQ(registry_text(registry), before);
}

TEST(ReviewTransaction, ApplyingAVariantMakesItActiveAndClearsOverrides) {
    ViewerSceneReviewRegistry registry = installed_registry();
    FakeReapply fake;
    const auto result = apply_scene_variant(registry, "winter", fake.function());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(registry.state.active_variant_id, "winter");
    // The old override for rivers is gone although winter shows rivers anyway: overrides are
    // cleared, not carried over to the new variant.
    EXPECT_EQ(registry.layer_visibility_overrides, Overrides{});
    EXPECT_EQ(result.value(), registry.snapshot());
}

TEST(ReviewTransaction, LayerOverridesHoldOnlyDeviationsFromTheVariant) {
    struct Step {
        const char* layer;
        bool visible;
        // The whole override map after the step, not just the entry for the step's layer.
        Overrides want;
    };
    // summer shows roads; rivers is hidden by default.
    const Step steps[] = {
        {"roads", false, {{"roads", false}}},
        {"roads", true, {}},
        {"roads", true, {}},
        {"rivers", true, {{"rivers", true}}},
        {"rivers", true, {{"rivers", true}}},
        {"roads", false, {{"rivers", true}, {"roads", false}}},
        {"rivers", false, {{"roads", false}}},
    };
    // The steps run on one registry, so each starts from the overrides the one before left. Hiding
    // roads in step 1 stores an entry; showing it in step 2 matches the default again and must
    // erase that entry, not store true.
    ViewerSceneReviewRegistry registry;
    registry.state = roads_and_rivers();
    FakeReapply fake;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.layer) + (s.visible ? " on" : " off"));
        const auto result = set_review_layer_visible(registry, s.layer, s.visible, fake.function());
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(registry.layer_visibility_overrides, s.want);
    }
    // Steps that leave the overrides as they were, such as the third and the fifth, still
    // re-apply.
    EXPECT_EQ(fake.calls, 7);

    // Without an active variant every layer is hidden by default, so only
    // showing one is a deviation.
    registry.state.active_variant_id.reset();
    registry.layer_visibility_overrides.clear();
    ASSERT_TRUE(set_review_layer_visible(registry, "roads", true, fake.function()).ok());
    EXPECT_EQ(registry.layer_visibility_overrides, (Overrides{{"roads", true}}));
    // Hiding rivers equals its default now, so no entry is added and the one for roads stays.
    ASSERT_TRUE(set_review_layer_visible(registry, "rivers", false, fake.function()).ok());
    EXPECT_EQ(registry.layer_visibility_overrides, (Overrides{{"roads", true}}));
}

TEST(ReviewTransaction, AFailedReapplicationRestoresTheWholeRegistry) {
    // Differs from the installed state in its layers and in its active variant, so undoing has
    // more than one part of the state to put back.
    commands::ViewerSceneReviewStateConfig next = roads_and_rivers();
    next.review_layers.push_back(layer("lakes"));
    next.active_variant_id = "winter";
    struct Case {
        const char* what;
        // Wraps the three commands in one signature, so the same checks run for each. The first
        // lambda refers to next, which must stay alive while the cases run.
        std::function<ReviewTransactionResult(ViewerSceneReviewRegistry&, const ReviewReapply&)> run;
        const char* console;
        const char* error;
    };
    const Case cases[] = {
        {"install", [&](auto& r, const auto& f) { return set_scene_review_state(r, next, f); },
         "[scene_review] failed to install review state: staging failed",
         "scene_review_transaction_failed: staging failed"},
        {"variant", [](auto& r, const auto& f) { return apply_scene_variant(r, "winter", f); },
         "[scene_review] failed to apply variant 'winter': staging failed",
         "scene_variant_transaction_failed: staging failed"},
        {"layer", [](auto& r, const auto& f) { return set_review_layer_visible(r, "roads", false, f); },
         "[scene_review] failed to set layer 'roads' visible=false: staging failed",
         "review_layer_transaction_failed: staging failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerSceneReviewRegistry registry = installed_registry();
        const std::string before = registry_text(registry);
        FakeReapply fake{"staging failed"};
        expect_failure(c.run(registry, fake.function()), c.console, c.error);
        // Undoing restores the registry without a second call to the re-application.
        EXPECT_EQ(fake.calls, 1);
        // State, overrides and the ids the attempt wrote: all as before.
        EXPECT_NE(fake.seen, before);
        // The text covers state, applied ids and overrides, so a part left unrestored would make
        // it differ.
        EXPECT_EQ(registry_text(registry), before);
    }
}

}  // namespace
}  // namespace qv::viewer::scene_review
