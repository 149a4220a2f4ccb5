// The configuration of one scatter batch as callers hand it to the terrain:
// instance matrices, levels of detail, colour, draw distance, wind sway,
// terrain blending and contact shading, and optional HLOD clusters.
//
// Instance matrices place a mesh point p at M·(p, 1) (column-major, as the
// math library keeps them; Python lists them row by row); the translation
// (column 3) is the instance's position. Meshes are modelled y-up: wind
// bends them more the higher a vertex sits.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::terrain::scatter {

// The instance's position: the matrix's translation.
inline foundation::math::Vec3 instance_position(const foundation::math::Mat4& m) noexcept { return {m.at(0, 3), m.at(1, 3), m.at(2, 3)}; }

struct ScatterWindSettingsNative {
    bool enabled = false;
    float direction_deg = 0.0f;  // heading of the wind
    float speed = 1.0f;          // sway cycles per second
    float amplitude = 0.0f;
    float rigidity = 0.5f;     // share of the sway suppressed, [0, 1]
    float bend_start = 0.0f;   // normalised mesh height where bending begins, [0, 1]
    float bend_extent = 1.0f;  // normalised height span to full bending, > 0
    float gust_strength = 0.0f;
    float gust_frequency = 0.3f;  // gust cycles per second
    float fade_start = 0.0f;      // camera distances over which the sway fades out
    float fade_end = 0.0f;

    // Disabled wind is never checked; enabled wind must be finite field by
    // field, then in range ("wind speed must be >= 0", ...).
    Result<void> validate() const;
    // "ScatterWindSettingsNative { enabled: true, direction_deg: 0.0, ... }".
    std::string debug_text() const;
};

struct HlodConfig {
    float hlod_distance = 0.0f;   // clusters stand in beyond this distance from their bounding sphere
    float cluster_radius = 0.0f;  // edge of the grid cells that group instances
    float simplify_ratio = 0.0f;  // share of triangles the merged cluster mesh keeps

    // "HlodConfig { hlod_distance: 50.0, cluster_radius: 8.0, simplify_ratio: 0.25 }".
    std::string debug_text() const;
};

struct TerrainBlendSettings {
    bool enabled = false;
    float bury_depth = 0.75f;
    float fade_distance = 2.5f;
};

struct TerrainContactSettings {
    bool enabled = false;
    float distance = 3.0f;
    float strength = 0.35f;
    float vertical_weight = 0.65f;
};

struct TerrainScatterLevelSpec {
    mesh::TriangleMesh mesh;
    // The farthest camera distance this level is used at; only the last
    // level may leave it open.
    std::optional<float> max_distance;
};

struct TerrainScatterUploadBatch {
    std::optional<std::string> name;
    std::array<float, 4> color = {0.85f, 0.85f, 0.85f, 1.0f};
    std::optional<float> max_draw_distance;  // none: no limit
    TerrainBlendSettings terrain_blend;
    TerrainContactSettings terrain_contact;
    std::vector<foundation::math::Mat4> transforms;
    std::vector<TerrainScatterLevelSpec> levels;  // finest first
    ScatterWindSettingsNative wind;
    std::optional<HlodConfig> hlod_config;
};

}  // namespace qv::terrain::scatter
