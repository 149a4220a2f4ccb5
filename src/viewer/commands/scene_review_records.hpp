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

namespace qv::viewer {

// A JSON object kept as its compact text.
struct JsonObjectText {
    std::string text;
};

// A raster image draped over the terrain by a review state.
struct ViewerRasterOverlayConfig {
    std::string name;
    std::string path;
    std::optional<std::array<float, 4>> extent;
    std::optional<float> opacity;
    std::optional<std::int32_t> z_order;
    static constexpr std::string_view kName = "ViewerRasterOverlayConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("name", name);
        visit("path", path);
        visit("extent", extent);
        visit("opacity", opacity);
        visit("z_order", z_order);
    }
};

// A vector overlay layer of a review state.
struct ViewerVectorOverlayLayerConfig {
    std::string name;
    std::vector<ViewerVectorVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::string primitive = "triangles";
    bool drape = false;
    float drape_offset = 0.5f;
    float opacity = 1.0f;
    float depth_bias = 0.1f;
    float line_width = 2.0f;
    float point_size = 5.0f;
    std::int32_t z_order = 0;
    static constexpr std::string_view kName = "ViewerVectorOverlayLayerConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("name", name);
        visit("vertices", vertices);
        visit("indices", indices);
        visit("primitive", primitive);
        visit("drape", drape);
        visit("drape_offset", drape_offset);
        visit("opacity", opacity);
        visit("depth_bias", depth_bias);
        visit("line_width", line_width);
        visit("point_size", point_size);
        visit("z_order", z_order);
    }
};

// What every variant of a review starts from.
struct ViewerSceneBaseStateConfig {
    std::optional<JsonObjectText> preset;
    std::vector<ViewerRasterOverlayConfig> raster_overlays;
    std::vector<ViewerVectorOverlayLayerConfig> vector_overlays;
    std::vector<JsonObjectText> labels;
    std::vector<ViewerTerrainScatterBatchConfig> scatter_batches;
    static constexpr std::string_view kName = "ViewerSceneBaseStateConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("preset", preset);
        visit("raster_overlays", raster_overlays);
        visit("vector_overlays", vector_overlays);
        visit("labels", labels);
        visit("scatter_batches", scatter_batches);
    }
};

// A layer a reviewer switches on and off.
struct ViewerReviewLayerConfig {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::vector<ViewerRasterOverlayConfig> raster_overlays;
    std::vector<ViewerVectorOverlayLayerConfig> vector_overlays;
    std::vector<JsonObjectText> labels;
    std::vector<ViewerTerrainScatterBatchConfig> scatter_batches;
    static constexpr std::string_view kName = "ViewerReviewLayerConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("name", name);
        visit("description", description);
        visit("raster_overlays", raster_overlays);
        visit("vector_overlays", vector_overlays);
        visit("labels", labels);
        visit("scatter_batches", scatter_batches);
    }
};

// A named combination of review layers and a preset.
struct ViewerSceneVariantConfig {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::vector<std::string> active_layer_ids;
    std::optional<JsonObjectText> preset;
    static constexpr std::string_view kName = "ViewerSceneVariantConfig";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("name", name);
        visit("description", description);
        visit("active_layer_ids", active_layer_ids);
        visit("preset", preset);
    }
};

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

}  // namespace qv::viewer
