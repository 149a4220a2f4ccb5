// Ray picking across the viewer's vector layers: every registered layer
// reports its nearest hit, and the hit layers come back nearest first.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "mesh/bvh/types.hpp"
#include "render/picking/selection.hpp"
#include "render/picking/types.hpp"

namespace qv::render::picking {

class UnifiedPickingSystem {
public:
    // (layer id, feature id) -> attributes of that feature.
    using AttributeTable = std::map<std::pair<std::uint32_t, std::uint32_t>, FeatureAttributes>;

    UnifiedPickingSystem() = default;

    // Stores the layer under its layer id, replacing a layer stored there.
    void register_layer_bvh(LayerBvhData layer);
    // Removes the layer stored under `layer_id`; an unknown id does nothing.
    void remove_layer_bvh(std::uint32_t layer_id);

    // One result per layer whose nearest hit names a feature, sorted by hit
    // distance; layers at the same distance keep layer-id order.
    std::vector<RichPickResult> ray_cast(const foundation::math::Vec3& origin, const foundation::math::Vec3& direction) const;

    std::size_t layer_count() const noexcept { return layers_.size(); }
    const LayerBvhData* find_layer(std::uint32_t layer_id) const;
    // Host memory of the registered layers' structures: their nodes,
    // triangles and per-triangle feature ids.
    std::uint64_t layer_structure_bytes() const noexcept;

    PickConfig& config() noexcept { return config_; }
    const PickConfig& config() const noexcept { return config_; }
    SelectionManager& selection() noexcept { return selection_; }
    const SelectionManager& selection() const noexcept { return selection_; }
    AttributeTable& attributes() noexcept { return attributes_; }
    const AttributeTable& attributes() const noexcept { return attributes_; }

private:
    SelectionManager selection_;
    // Ordered by id, so that results at equal distances come in a fixed order.
    std::map<std::uint32_t, LayerBvhData> layers_;
    AttributeTable attributes_;
    PickConfig config_;
};

}  // namespace qv::render::picking
