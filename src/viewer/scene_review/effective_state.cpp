/*
 * Works out what a review shows by adding layer content and a variant's preset to a copy of the
 * base state, so the registry itself is not changed. A separate helper parses preset text into a
 * JSON value.
 */
#include "viewer/scene_review/effective_state.hpp"

#include "foundation/json/json_reader.hpp"

namespace qv::viewer::scene_review {

namespace {

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

Result<commands::ViewerSceneBaseStateConfig, std::string> effective_review_state(const ViewerSceneReviewRegistry& registry) {
    const commands::ViewerSceneReviewStateConfig& state = registry.state;
    if (auto fault = state.validate()) return unexpected(std::move(*fault));
    commands::ViewerSceneBaseStateConfig effective = state.base_state;
    const auto visible = registry.effective_visible_layer_ids();
    // Walks the declared layers and only asks the visible set for membership, so the order of that
    // set cannot affect the order of the overlays.
    for (const commands::ViewerReviewLayerConfig& layer : state.review_layers) {
        if (!visible.contains(layer.id)) continue;
        append(effective.raster_overlays, layer.raster_overlays);
        append(effective.vector_overlays, layer.vector_overlays);
        append(effective.labels, layer.labels);
        append(effective.scatter_batches, layer.scatter_batches);
    }
    if (state.active_variant_id) {
        for (const commands::ViewerSceneVariantConfig& variant : state.variants) {
            // The first variant with the active id decides; if it has no preset, or no id matches,
            // the base preset stays.
            if (variant.id != *state.active_variant_id) continue;
            if (variant.preset) effective.preset = variant.preset;
            break;
        }
    }
    return effective;
}

Result<foundation::json::Value, std::string> parse_object_text(const commands::JsonObjectText& object) {
    auto value = foundation::json::parse(object.text);
    if (!value) return unexpected(value.error().text());
    return std::move(value).value();
}

}  // namespace qv::viewer::scene_review
