// Small review states the registry and transaction tests share.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "viewer/commands/diagnostic_form.hpp"
#include "viewer/scene_review/review_registry.hpp"

namespace qv::viewer::scene_review::testing {

// Builds small review states for tests and turns a registry into text for comparing. layer() and
// variant() make single entries, roads_and_rivers() combines them into a state with an active
// variant, and registry_text() lets a test take a copy of the contents before a command and
// compare it afterwards.
inline commands::ViewerReviewLayerConfig layer(std::string id) {
    commands::ViewerReviewLayerConfig l;
    l.id = std::move(id);
    return l;
}

inline commands::ViewerSceneVariantConfig variant(std::string id, std::initializer_list<const char*> active,
                                        std::optional<std::string> preset = std::nullopt) {
    commands::ViewerSceneVariantConfig v;
    v.id = std::move(id);
    for (const char* a : active) v.active_layer_ids.emplace_back(a);
    // Without the argument the preset stays unset, which differs from passing "{}".
    if (preset) v.preset = commands::JsonObjectText{*preset};
    return v;
}

// Layers roads and rivers; summer shows roads, winter rivers (with its own
// preset); summer is active.
inline commands::ViewerSceneReviewStateConfig roads_and_rivers() {
    commands::ViewerSceneReviewStateConfig s;
    s.base_state.preset = commands::JsonObjectText{R"({"theta":30})"};
    s.review_layers = {layer("roads"), layer("rivers")};
    s.variants = {variant("summer", {"roads"}), variant("winter", {"rivers"}, R"({"sun":{}})")};
    s.active_variant_id = "summer";
    return s;
}

// Everything a registry holds, as one comparable text.
inline std::string registry_text(const ViewerSceneReviewRegistry& r) {
    std::string out = commands::diagnostic::text(r.state);
    out += " rasters=" + commands::diagnostic::text(r.applied_raster_overlay_ids);
    out += " vectors=" + commands::diagnostic::text(r.applied_vector_overlay_ids);
    out += " labels=" + commands::diagnostic::text(r.applied_label_ids);
    out += " overrides=";
    // The overrides are a map ordered by id, so equal contents give equal text whatever the order
    // of insertion; rivers shown adds "rivers:on ".
    for (const auto& [id, shown] : r.layer_visibility_overrides) out += id + (shown ? ":on " : ":off ");
    return out;
}

}  // namespace qv::viewer::scene_review::testing
