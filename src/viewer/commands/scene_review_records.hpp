// The scene-review records: a base state, review layers a reviewer switches
// on and off, and named variants combining layers with a camera/sun preset.
// Presets and label payloads stay JSON objects (kept as their compact text)
// because their members are read only when a state is applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/commands/field_layout.hpp"

namespace qv::viewer::commands {

// A JSON object kept as its compact text.
struct JsonObjectText {
    std::string text;
};

#define QV_RECORD_STRUCTS
#include "viewer/commands/scene_review_records.inc"
#define QV_RECORD_VISITS
#include "viewer/commands/scene_review_records.inc"

// A whole review: validated before a command may carry it.
struct ViewerSceneReviewStateConfig {
    ViewerSceneBaseStateConfig base_state;
    std::vector<ViewerReviewLayerConfig> review_layers;
    std::vector<ViewerSceneVariantConfig> variants;
    std::optional<std::string> active_variant_id;
    static constexpr std::string_view kName = "ViewerSceneReviewStateConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("base_state", base_state);
        visit("review_layers", review_layers);
        visit("variants", variants);
        visit("active_variant_id", active_variant_id);
    }

    // The first fault, checked in a fixed order: layer ids (non-empty,
    // unique), variant ids (non-empty, unique, naming only known layers),
    // then the active variant. A layer listed twice by one variant is allowed.
    std::optional<std::string> validate() const;
};

}  // namespace qv::viewer::commands
