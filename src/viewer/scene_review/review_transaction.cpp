/*
 * Runs each scene-review change in one order: check the request, copy the registry, edit it, then
 * re-apply it through the callback. A request that fails its check returns before the copy, so the
 * registry is untouched and the callback is not called. After the edit, reapply_or_restore settles
 * the outcome: a snapshot of the changed registry, or the copy moved back and a failure built from
 * the callback's reason.
 */
#include "viewer/scene_review/review_transaction.hpp"

#include <algorithm>
#include <utility>

namespace qv::viewer::scene_review {

namespace {

// How each command words its failure: the console prefix (completed by the
// reason) and the prefix of its command error.
struct FailureWording {
    std::string console_prefix;
    const char* error_prefix;
};

ReviewTransactionResult failed(const FailureWording& wording, const std::string& reason) {
    return unexpected(ReviewTransactionFailure{wording.console_prefix + reason, wording.error_prefix + reason});
}

// Re-applies the changed registry; on an error the backup replaces it
// whole, applied ids included, so nothing of the attempt survives.
ReviewTransactionResult reapply_or_restore(ViewerSceneReviewRegistry& registry, ViewerSceneReviewRegistry backup,
                                           const ReviewReapply& reapply, const FailureWording& wording) {
    // The callback gets the live registry. The applied ids of the previous application are still
    // in it, because the callers edit only the state and the overrides.
    auto applied = reapply(registry);
    if (!applied) {
        registry = std::move(backup);
        return failed(wording, applied.error());
    }
    return registry.snapshot();
}

}  // namespace

ReviewTransactionResult set_scene_review_state(ViewerSceneReviewRegistry& registry,
                                               const commands::ViewerSceneReviewStateConfig& state,
                                               const ReviewReapply& reapply) {
    const FailureWording wording{"[scene_review] failed to install review state: ",
                                 "scene_review_transaction_failed: "};
    if (auto invalid = state.validate()) return failed(wording, *invalid);
    // The copy must come before the first edit, as it is what a failed re-application is rolled
    // back to.
    ViewerSceneReviewRegistry backup = registry;
    registry.state = state;
    // The overrides were deviations from the old state's defaults and may name layers the new
    // state does not have.
    registry.layer_visibility_overrides.clear();
    return reapply_or_restore(registry, std::move(backup), reapply, wording);
}

ReviewTransactionResult apply_scene_variant(ViewerSceneReviewRegistry& registry, const std::string& variant_id,
                                            const ReviewReapply& reapply) {
    const FailureWording wording{"[scene_review] failed to apply variant '" + variant_id + "': ",
                                 "scene_variant_transaction_failed: "};
    const auto& variants = registry.state.variants;
    const bool known = std::any_of(variants.begin(), variants.end(),
                                   [&](const commands::ViewerSceneVariantConfig& v) { return v.id == variant_id; });
    // For an unknown "dusk" the command error reads "scene_variant_transaction_failed: Unknown
    // scene variant: dusk"; the console line carries the same reason after its own prefix.
    if (!known) return failed(wording, "Unknown scene variant: " + variant_id);
    ViewerSceneReviewRegistry backup = registry;
    registry.state.active_variant_id = variant_id;
    // This also happens when the variant is already the active one, so applying it again returns
    // its layers to their defaults.
    registry.layer_visibility_overrides.clear();
    return reapply_or_restore(registry, std::move(backup), reapply, wording);
}

ReviewTransactionResult set_review_layer_visible(ViewerSceneReviewRegistry& registry, const std::string& layer_id,
                                                 bool visible, const ReviewReapply& reapply) {
    const FailureWording wording{"[scene_review] failed to set layer '" + layer_id +
                                     "' visible=" + (visible ? "true" : "false") + ": ",
                                 "review_layer_transaction_failed: "};
    const auto& layers = registry.state.review_layers;
    const bool known = std::any_of(layers.begin(), layers.end(),
                                   [&](const commands::ViewerReviewLayerConfig& l) { return l.id == layer_id; });
    if (!known) return failed(wording, "Unknown review layer: " + layer_id);
    ViewerSceneReviewRegistry backup = registry;
    // Compared with the variant's default, not with what is shown now. If the variant lists only
    // A, hiding A stores false and showing it again removes the entry, while showing B stores
    // true. Without an active variant the default set is empty, so only layers being shown get an
    // entry.
    if (visible == registry.default_visible_layer_ids().contains(layer_id))
        registry.layer_visibility_overrides.erase(layer_id);
    else
        registry.layer_visibility_overrides[layer_id] = visible;
    return reapply_or_restore(registry, std::move(backup), reapply, wording);
}

}  // namespace qv::viewer::scene_review
