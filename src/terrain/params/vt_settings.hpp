// Material virtual texturing: whether it is on, its page atlas, residency
// budget and one layer per material family. Nothing is range-checked here,
// and whether a family exists in a store is the texturing's own concern.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {

struct TerrainVTLayerNative {
    std::string family;
    std::array<std::uint32_t, 2> virtual_size_px{4096, 4096};
    foundation::math::Vec4 fallback{0.5f, 0.5f, 0.5f, 1.0f};
    std::uint32_t tile_size = 248;
    std::uint32_t tile_border = 4;

    bool operator==(const TerrainVTLayerNative&) const = default;
};

struct TerrainVTSettingsNative {
    std::vector<TerrainVTLayerNative> layers;
    std::uint32_t atlas_size = 4096;
    float residency_budget_mb = 256.0f;
    std::uint32_t max_mip_levels = 8;
    bool enabled = false;
    bool use_feedback = true;

    bool operator==(const TerrainVTSettingsNative&) const = default;
};

}  // namespace qv::terrain::params
