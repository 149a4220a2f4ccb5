// The one-shot render behind TerrainRenderer.render_terrain_pbr_pom: the
// frame's image-based lighting group, the pass cache's options when the
// render is cached, then the frame itself.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "lighting/ibl_wrapper.hpp"
#include "material/material_set.hpp"
#include "terrain_params/terrain_params.hpp"
#include "terrain_renderer/frame.hpp"
#include "terrain_renderer/height_inputs.hpp"
#include "terrain_renderer/scene.hpp"

namespace qv::terrain_renderer {

// A cached render: where the store lives and the canonical JSON records of
// the settings object (made by the Python package).
struct OneShotCache {
    std::filesystem::path root;
    std::vector<std::uint8_t> settings_json;
    std::vector<std::uint8_t> shadow_json;
};

struct OneShotRender {
    const material::MaterialSet* material_set = nullptr;
    const lighting::IBL* environment = nullptr;
    const terrain_params::TerrainParams* params = nullptr;
    FloatGrid heightmap;
    std::optional<FloatGrid> water_mask;
    float time_seconds = 0.0f;
    const OneShotCache* cache = nullptr;  // none: every pass runs, nothing is stored
};

// Refuses what a cached render cannot key: the moment-shadow techniques,
// whose moment texture is not a declared output of the frame graph.
Result<void> check_cacheable(const terrain_params::TerrainParams& params);

// Renders the frame; any failure is the frame's error (the caller adds
// "Rendering failed: ").
Result<TerrainFrameResult> render_one_shot(TerrainScene& scene, const OneShotRender& render);

}  // namespace qv::terrain_renderer
