// Which tiles a frame wants resident, and in what order: the tiles the
// camera sees at the mip the screen needs, those it will see if it keeps
// moving, and those the shaders asked for earlier, each stepped to a page
// the store holds and entered with its coarser ancestors under a
// priority; then ordered per family, interleaved across families and cut
// at the frame's upload budget.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "terrain/material_vt/runtime.hpp"
#include "terrain/params/core_settings.hpp"

namespace qv::terrain::material_vt {

// Priority bands, per family slot (albedo, normal, mask and beyond).
inline constexpr std::array<std::uint64_t, 3> kVisibleBand{3'500'000, 2'500'000, 1'500'000};
inline constexpr std::array<std::uint64_t, 3> kPrefetchBand{3'000'000, 2'000'000, 1'000'000};
inline constexpr std::array<std::uint64_t, 3> kRetainedBand{1'003'500'000, 1'002'500'000, 1'001'500'000};
// Gained per mip level a request or ancestor lies above the target.
inline constexpr std::uint64_t kCoarserLevelBonus = 10'000'000;

struct UvRect {
    float u_min = 0.0f, v_min = 0.0f, u_max = 1.0f, v_max = 1.0f;
};

// The part of the virtual texture the camera sees, in [0, 1]; the whole
// texture unless the camera is a mesh camera.
UvRect visible_uv_rect(const terrain::params::CoreSettings& settings);

// The mip whose texels match the screen's pixels over the visible part.
std::uint32_t target_mip(const TerrainMaterialVTRuntime& runtime, const UvRect& rect, std::uint32_t width,
                         std::uint32_t height);

// 0 to 4,096,000: the screen-space error of a tile seen from the camera.
std::uint64_t tile_score(const TerrainMaterialVTRuntime& runtime, const terrain::params::CoreSettings& settings,
                         std::uint32_t x, std::uint32_t y, std::uint32_t mip);

// A prefetch candidate as the level-of-detail selection takes it: an id
// packing (mip, x, y) into 8, 12 and 12 bits, and its box on the ground.
struct PrefetchTile {
    std::uint32_t tile_id = 0;
    std::array<float, 2> bounds_min{};
    std::array<float, 2> bounds_max{};
    std::array<float, 3> camera_relative_center{};
};

std::uint32_t prefetch_tile_id(std::uint32_t mip, std::uint32_t x, std::uint32_t y) noexcept;

struct PrefetchQuery {
    const terrain::params::CoreSettings& predicted;  // settings with the camera moved ahead
    std::span<const PrefetchTile> candidates;
    std::uint32_t target_mip = 0;
    float span = 1.0f;         // max(predicted terrain_span, 1)
    float tile_extent = 1.0f;  // span / max(nx, ny, 1)
};

// The renderer's level-of-detail selection run over the candidates with
// the predicted camera; returns the ids it selects.
using PrefetchSelector = std::function<std::vector<std::uint32_t>(const PrefetchQuery&)>;

using RequestMap = std::unordered_map<TileKey, std::uint64_t, TileKeyHash>;

// Enters the store-resolved key and every coarser ancestor the store holds,
// each keeping the larger of its priorities; nothing when no store level
// holds the tile.
std::optional<TileKey> admit_request(RequestMap& map, TerrainMaterialVTRuntime& runtime, const TileKey& key,
                                     std::uint64_t priority);

struct CollectedRequests {
    std::vector<TileKey> requests;  // in paging order
    std::unordered_set<TileKey, TileKeyHash> retained_entered;
};

// Without a selector the prefetch phase selects nothing.
CollectedRequests collect_requests(TerrainMaterialVTRuntime& runtime, const terrain::params::CoreSettings& settings,
                                   std::uint32_t width, std::uint32_t height, bool use_feedback,
                                   const PrefetchSelector& select_prefetch = {});

}  // namespace qv::terrain::material_vt
