// The nearest hit of a ray in one pickable layer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mesh/bvh/types.hpp"
#include "render/picking/types.hpp"

namespace qv::render::picking {

struct Ray {
    foundation::math::Vec3 origin{};
    foundation::math::Vec3 direction{};
};

struct LayerHit {
    float t = 0.0f;
    foundation::math::Vec3 point{};
    std::uint32_t feature_id = kNoFeature;
};

// Walks the layer's tree from its root and returns the nearest triangle hit
// with 1e-7 < t < max_distance, whatever its feature id; none when nothing is
// hit. Node indices and triangle positions outside the layer's lists are
// skipped. `stack` is scratch, reused between layers.
std::optional<LayerHit> nearest_layer_hit(const LayerBvhData& layer, const Ray& ray, float max_distance,
                                          std::vector<std::uint32_t>& stack);

}  // namespace qv::render::picking
