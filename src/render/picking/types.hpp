// Records of ray picking: a pickable layer, a hit, and the pick event the
// viewer queues for its clients.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mesh/bvh/types.hpp"

namespace qv::render::picking {

// Text attributes of one feature, by key.
using FeatureAttributes = std::map<std::string, std::string>;

// Feature id 0 marks triangles that belong to no feature.
inline constexpr std::uint32_t kNoFeature = 0;

struct PickConfig {
    // Hits at or beyond this ray parameter are not reported.
    float max_distance = 10000.0f;
    // Node stack reserved per layer walk; it grows when a tree is deeper.
    std::uint32_t stack_capacity = 32;
    // The viewer casts layer rays for screen picks only when this is set.
    bool layer_ray_cast = false;
    // Left to the viewer: whether a screen pick also tests the terrain, and
    // whether hovering picks.
    bool pick_terrain = true;
    bool pick_on_hover = false;
};

// One pickable layer: a triangle soup in leaf order under a BVH whose root
// is the last node, and one feature id per triangle.
struct LayerBvhData {
    std::string name;
    std::vector<mesh::bvh::BvhNode> nodes;
    // A leaf's triangles are the entries [first, first + count).
    std::vector<mesh::bvh::Triangle> triangles;
    std::vector<std::uint32_t> feature_ids;
    mesh::bvh::BvhBounds bounds{};
    std::uint32_t layer_id = 0;
};

struct TerrainHitInfo {
    float elevation = 0.0f;
    float slope = 0.0f;
    float aspect = 0.0f;
    std::array<float, 3> normal{};
};

struct RichPickResult {
    std::uint32_t feature_id = kNoFeature;
    std::string layer_name;
    // Computed in single precision as origin + t * direction, then widened.
    std::array<double, 3> world_pos{};
    FeatureAttributes attributes;
    // Absent for layer hits.
    std::optional<TerrainHitInfo> terrain_info;
    // Ray parameter of the hit.
    float hit_distance = 0.0f;
};

enum class PickEventType { Click, DoubleClick, Hover, LassoComplete };

struct PickEvent {
    PickEventType event_type = PickEventType::Click;
    // Pixel x and y.
    std::array<std::uint32_t, 2> screen_pos{};
    bool shift_held = false;
    bool ctrl_held = false;
    std::vector<RichPickResult> results;
};

}  // namespace qv::render::picking
