/*
 * Checks a scene review and returns the text of the first fault, or nothing. Layer ids are
 * gathered before the variants are read, because each variant's references are looked up in that
 * set.
 */
#include "viewer/commands/scene_review_records.hpp"

#include <algorithm>
#include <set>

namespace qv::viewer::commands {

std::optional<std::string> ViewerSceneReviewStateConfig::validate() const {
    std::set<std::string> layer_ids;
    for (const auto& layer : review_layers) {
        if (layer.id.empty()) return "review layer id must be non-empty";
        // insert reports false for an id already present, so one call both tests and records it.
        if (!layer_ids.insert(layer.id).second) return "Duplicate review layer ID: " + layer.id;
    }
    std::set<std::string> variant_ids;
    for (const auto& variant : variants) {
        if (variant.id.empty()) return "scene variant id must be non-empty";
        if (!variant_ids.insert(variant.id).second) return "Duplicate scene variant ID: " + variant.id;
        for (const auto& layer_id : variant.active_layer_ids)
            if (!layer_ids.contains(layer_id))
                return "Variant '" + variant.id + "' references unknown review layer ID '" + layer_id + "'";
    }
    // No active variant is accepted, but an empty id is not: empty variant ids were refused above,
    // so it can match none.
    if (active_variant_id && !variant_ids.contains(*active_variant_id))
        return "active_variant_id '" + *active_variant_id + "' does not match any variant";
    return std::nullopt;
}

}  // namespace qv::viewer::commands
