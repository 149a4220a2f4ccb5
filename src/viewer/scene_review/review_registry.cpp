/*
 * Works out which review layers are visible and summarises the registry for publishing. The
 * visible set starts from the active variant's layer ids and has the overrides laid over it; it is
 * computed anew on each call and nothing is written back. The snapshot does not reflect the
 * overrides.
 */
#include "viewer/scene_review/review_registry.hpp"

namespace qv::viewer::scene_review {

std::set<std::string> ViewerSceneReviewRegistry::default_visible_layer_ids() const {
    if (!state.active_variant_id) return {};
    for (const auto& variant : state.variants) {
        // Should an id occur twice, the first variant in the list decides.
        if (variant.id != *state.active_variant_id) continue;
        return {variant.active_layer_ids.begin(), variant.active_layer_ids.end()};
    }
    return {};
}

std::set<std::string> ViewerSceneReviewRegistry::effective_visible_layer_ids() const {
    auto visible = default_visible_layer_ids();
    for (const auto& [id, shown] : layer_visibility_overrides) {
        // Inserting a present id or erasing an absent one changes nothing, so the result does not
        // depend on the order of the overrides.
        if (shown)
            visible.insert(id);
        else
            visible.erase(id);
    }
    return visible;
}

ipc_state::SceneReviewSnapshot ViewerSceneReviewRegistry::snapshot() const {
    ipc_state::SceneReviewSnapshot out;
    out.variants.reserve(state.variants.size());
    for (const auto& variant : state.variants)
        out.variants.push_back({variant.id, variant.name, variant.description, variant.active_layer_ids,
                                variant.preset.has_value()});
    out.review_layers.reserve(state.review_layers.size());
    for (const auto& layer : state.review_layers)
        out.review_layers.push_back({layer.id, layer.name, layer.description, layer.raster_overlays.size(),
                                     layer.vector_overlays.size(), layer.labels.size(),
                                     layer.scatter_batches.size()});
    out.active_variant_id = state.active_variant_id;
    return out;
}

}  // namespace qv::viewer::scene_review
