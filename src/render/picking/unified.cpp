/*
 * Keeps vector layers in a map by id and casts one ray through them. A cast visits the layers in
 * id order, takes at most one hit from each, joins it with the feature's entry in the attribute
 * table and sorts the hits by distance. Layers and attributes are held apart, so registering or
 * removing a layer leaves the attribute entries as they are.
 */
#include "render/picking/unified.hpp"

#include <algorithm>

#include "mesh/bvh/key_sort.hpp"
#include "render/picking/layer_ray_cast.hpp"

namespace qv::render::picking {

void UnifiedPickingSystem::register_layer_bvh(LayerBvhData layer) {
    const std::uint32_t id = layer.layer_id;
    layers_.insert_or_assign(id, std::move(layer));
}

void UnifiedPickingSystem::remove_layer_bvh(std::uint32_t layer_id) { layers_.erase(layer_id); }

// The pointer leads into the map: it stays valid while other layers come and go, and ends when
// this layer is removed.
const LayerBvhData* UnifiedPickingSystem::find_layer(std::uint32_t layer_id) const {
    const auto found = layers_.find(layer_id);
    return found == layers_.end() ? nullptr : &found->second;
}

std::uint64_t UnifiedPickingSystem::layer_structure_bytes() const noexcept {
    std::uint64_t bytes = 0;
    for (const auto& [id, layer] : layers_)
        bytes += layer.nodes.size() * sizeof(mesh::bvh::BvhNode) + layer.triangles.size() * sizeof(mesh::bvh::Triangle) +
                 layer.feature_ids.size() * sizeof(std::uint32_t);
    return bytes;
}

std::vector<RichPickResult> UnifiedPickingSystem::ray_cast(const foundation::math::Vec3& origin,
                                                           const foundation::math::Vec3& direction) const {
    const Ray ray{origin, direction};
    std::vector<RichPickResult> results;
    std::vector<std::uint32_t> stack;
    stack.reserve(config_.stack_capacity);
    for (const auto& [layer_id, layer] : layers_) {
        const std::optional<LayerHit> hit = nearest_layer_hit(layer, ray, config_.max_distance, stack);
        // A layer whose nearest hit belongs to no feature is dropped whole: with feature 0 at t =
        // 5 and feature 7 at t = 9 it reports nothing.
        if (!hit || hit->feature_id == kNoFeature) continue;
        RichPickResult& result = results.emplace_back();
        result.feature_id = hit->feature_id;
        result.layer_name = layer.name;
        result.world_pos = {hit->point[0], hit->point[1], hit->point[2]};
        if (const auto found = attributes_.find({layer_id, hit->feature_id}); found != attributes_.end())
            result.attributes = found->second;
        result.hit_distance = hit->t;
    }
    std::stable_sort(results.begin(), results.end(), [](const RichPickResult& a, const RichPickResult& b) {
        return mesh::bvh::key_less(a.hit_distance, b.hit_distance);
    });
    return results;
}

}  // namespace qv::render::picking
