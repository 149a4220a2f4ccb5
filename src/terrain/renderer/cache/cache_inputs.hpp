// Everything a cached one-shot terrain render is identified by, gathered
// into its cache options: the records of the decoded settings, the material set, the environment maps, the map files the
// settings name, the water mask, the time, the frame's environment
// variables, the heightmap and the renderer's external state.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "foundation/core/error.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/material/material_set.hpp"
#include "terrain/cache/input_records.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/renderer/cache/cache_options.hpp"

namespace qv::terrain::renderer {

struct TerrainCacheRequest {
    std::filesystem::path root;
    std::span<const std::uint8_t> settings_record;  // the decoded settings and the overlay layers
    std::span<const std::uint8_t> shadow_record;    // the settings the shadow pass reads
    const render::material::MaterialSet* material_set = nullptr;
    const render::lighting::IBL* ibl = nullptr;
    const terrain::params::DecodedTerrainSettings* settings = nullptr;
    terrain::cache::FloatGrid heightmap;
    std::optional<terrain::cache::FloatGrid> water_mask;
    float time_seconds = 0.0f;
    ExternalStateGuards guards;
    // The material virtual texture's registered sources (empty: none); the
    // scene's overload fills it from the scene.
    std::span<const std::uint8_t> material_vt_sources;
    // The store file the settings bind to the virtual texture, if any: its
    // content, not only its path, identifies the frame.
    std::optional<std::string> material_vt_store;
};

// The records in their order, then TerrainCacheOptions::create. Failures:
// "failed to identify terrain material source: <I/O error>", the
// environment maps' identity error, an unreadable map file, the external
// state's refusals, then the options' own.
Result<TerrainCacheOptions> build_terrain_cache_options(TerrainScene& scene, const TerrainCacheRequest& request);
// The same from the things of the scene that enter the records: the shadow
// debug mode it was built with, its light state and (in the request) its
// material virtual texture sources.
Result<TerrainCacheOptions> build_terrain_cache_options(std::uint32_t scene_shadow_debug_mode, LightState& lights,
                                                        const TerrainCacheRequest& request);

}  // namespace qv::terrain::renderer
