/*
 * Builds the viewer's scene-review state from the decoded wire state. Overlays are copied through
 * their to_viewer overloads, while scatter batches go through a mapping that can refuse them. Each
 * level puts its own prefix before the fault text and returns at once, so a caller gets either a
 * complete state or one text. Validation comes last because it looks at the assembled state.
 */
#include "viewer/ipc_records/scene_review_state_records.hpp"

namespace qv::viewer::ipc_records {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/scene_review_state_records.inc"

namespace {

template <class Wire>
auto copied(const std::vector<Wire>& wire) {
    // The call inside decltype is never evaluated, so naming front() is harmless for an empty
    // list; it only selects the to_viewer overload that gives the element type.
    std::vector<decltype(to_viewer(wire.front()))> out;
    out.reserve(wire.size());
    for (const Wire& element : wire) out.push_back(to_viewer(element));
    return out;
}

}  // namespace

namespace translate::scene_review {

Decoded<commands::ViewerSceneBaseStateConfig> map_base_state(const IpcSceneBaseState& wire) {
    commands::ViewerSceneBaseStateConfig out;
    out.preset = wire.preset;
    out.raster_overlays = copied(wire.raster_overlays);
    out.vector_overlays = copied(wire.vector_overlays);
    out.labels = wire.labels;
    auto batches = translate::terrain::map_terrain_scatter_batches(wire.scatter_batches);
    if (!batches) return unexpected("base_state: " + batches.error());
    out.scatter_batches = std::move(batches).value();
    return out;
}

Decoded<commands::ViewerSceneReviewStateConfig> map_scene_review_state(const IpcSceneReviewState& wire) {
    commands::ViewerSceneReviewStateConfig out;
    auto base = map_base_state(wire.base_state);
    if (!base) return unexpected(std::move(base).error());
    out.base_state = std::move(base).value();
    out.review_layers.reserve(wire.review_layers.size());
    for (std::size_t i = 0; i < wire.review_layers.size(); ++i) {
        const IpcReviewLayer& layer = wire.review_layers[i];
        commands::ViewerReviewLayerConfig mapped;
        mapped.id = layer.id;
        mapped.name = layer.name;
        mapped.description = layer.description;
        mapped.raster_overlays = copied(layer.raster_overlays);
        mapped.vector_overlays = copied(layer.vector_overlays);
        mapped.labels = layer.labels;
        auto batches = translate::terrain::map_terrain_scatter_batches(layer.scatter_batches);
        // Prefixes nest from the outside in: an out-of-range wind in the first batch of the third
        // layer reads "review layer 2: scatter batch 0: " and then the wind check's text. Both
        // indices count from zero.
        if (!batches) return unexpected("review layer " + std::to_string(i) + ": " + batches.error());
        mapped.scatter_batches = std::move(batches).value();
        out.review_layers.push_back(std::move(mapped));
    }
    out.variants.reserve(wire.variants.size());
    for (const IpcSceneVariant& variant : wire.variants) {
        out.variants.push_back({variant.id, variant.name, variant.description, variant.active_layer_ids, variant.preset});
    }
    out.active_variant_id = wire.active_variant_id;
    // Here a value means failure, the reverse of the Decoded results above.
    if (auto fault = out.validate()) return unexpected(std::move(*fault));
    return out;
}

}  // namespace translate::scene_review

}  // namespace qv::viewer::ipc_records
