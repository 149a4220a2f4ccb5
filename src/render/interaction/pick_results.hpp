// What a pick or a terrain query found. Records only: they are filled by
// whoever picks and never change afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace qv::render::interaction {

// A feature picked at a screen position (pixels).
struct PickResult {
    std::uint32_t feature_id = 0;
    std::uint32_t screen_x = 0;
    std::uint32_t screen_y = 0;
    std::optional<std::array<double, 3>> world_pos;
    std::optional<std::string> layer_name;

    // "PickResult(feature_id=7, screen=(10, 20), layer=None)"; a layer name
    // shows as Some("name") with quotes, backslashes and control characters
    // escaped.
    std::string repr() const;
};

// A feature hit by a ray, with its attributes and the terrain under it.
struct RichPickResult {
    std::uint32_t feature_id = 0;
    std::string layer_name;
    std::array<double, 3> world_pos{0.0, 0.0, 0.0};
    std::unordered_map<std::string, std::string> attributes;
    float hit_distance = 0.0f;
    std::optional<float> terrain_elevation;
    std::optional<float> terrain_slope;
    std::optional<float> terrain_aspect;

    // The attribute's text, if the key is present.
    std::optional<std::string> attribute(const std::string& key) const;
    // "RichPickResult(feature_id=3, layer='roads', pos=(0.0, 0.0, 0.0))": the
    // layer name as it is, the position in the debug number form.
    std::string repr() const;
};

// Elevation, slope and aspect (degrees) at a terrain point.
struct TerrainQueryResult {
    float elevation = 0.0f;
    float slope = 0.0f;
    float aspect = 0.0f;
    std::array<double, 3> world_pos{0.0, 0.0, 0.0};
    std::array<float, 3> normal{0.0f, 1.0f, 0.0f};

    // "TerrainQueryResult(elevation=123.46, slope=12.3°, aspect=45.0°)".
    std::string repr() const;
};

// A ray's hit on a height field.
struct HeightfieldHit {
    std::array<float, 3> position{};
    float t = 0.0f;
    std::array<float, 2> uv{};
    float elevation = 0.0f;
    std::array<float, 3> normal{};
    float slope = 0.0f;
    float aspect = 0.0f;

    // "HeightfieldHit(elevation=1.00, slope=2.0°, aspect=3.0°)".
    std::string repr() const;
};

}  // namespace qv::render::interaction
