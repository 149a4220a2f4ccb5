// The arithmetic that sizes a height streaming runtime before anything is
// allocated: the level check, the GPU-visible budget, the worker and
// in-flight limits, the overview reserve and the largest slot count whose
// mosaic, page table, three staging flights and overview reserve fit the
// budget together with what the owner already holds. Nothing here touches
// the GPU, so a refused configuration allocates nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::terrain::height_streaming {

// One byte under 512 MiB: the hard ceiling of every height allocation.
inline constexpr std::uint64_t kHeightGpuVisibleCeiling = 536870911;
inline constexpr std::uint32_t kFlatHeightStreamingMaxLod = 6;
inline constexpr std::uint64_t kHeightMaxInFlight = 1024;
inline constexpr std::uint64_t kHeightMaxPoolSize = 16;
inline constexpr std::uint32_t kFlatOverviewResolution = 96;
inline constexpr std::uint32_t kHeightStagingFlights = 3;

struct HeightBudgetRequest {
    std::uint32_t lod = 2;
    std::uint32_t tile_resolution = 128;
    std::uint64_t max_in_flight = 16;
    std::uint64_t pool_size = 2;
    std::optional<std::uint64_t> max_resident_bytes;
    std::optional<std::uint64_t> max_gpu_visible_bytes;
    bool globe = false;
    float terrain_extent_m = 0.0f;
    // What the owner already holds under the height group.
    std::uint64_t existing_bytes = 0;
};

struct HeightBudgetPlan {
    std::uint32_t tiles_per_side = 1;
    std::uint64_t total_tiles = 1;
    std::uint64_t bytes_per_tile = 0;
    std::uint64_t gpu_visible_budget = kHeightGpuVisibleCeiling;
    std::uint64_t workers = 1;
    std::uint32_t overview_resolution = kFlatOverviewResolution;
    std::uint64_t overview_reserve = 0;
    // Mosaic slots, also the page-table capacity.
    std::uint64_t capacity = 1;
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    std::uint64_t page_table_bytes = 0;
    std::uint64_t flight_bytes = 0;
    // Everything above together with the existing bytes.
    std::uint64_t total_bytes = 0;
};

// 2 x n² x 4: two single-channel float overview textures, resident at once
// while one overview replaces the other.
std::uint64_t overview_reserve_bytes(std::uint32_t overview_resolution) noexcept;

// The overview side: 96 for flat terrain, max(ceil(extent / 60) + 1, 96)
// for the globe (saturating; NaN gives 96).
std::uint32_t overview_resolution(bool globe, float terrain_extent_m) noexcept;

// The bytes of one staging flight: `max_in_flight` tiles (height rows then
// coverage rows, each at a 256-byte boundary) plus the page table, or the
// overview plus the page table when that is larger. Nothing on overflow.
std::optional<std::uint64_t> staging_flight_bytes(std::uint64_t max_in_flight, std::uint32_t tile_resolution,
                                                  std::uint32_t overview_resolution,
                                                  std::uint64_t page_table_bytes) noexcept;

// Checks the request in a fixed order and sizes the runtime; the first
// failing check is the error.
Result<HeightBudgetPlan> plan_height_streaming_budget(const HeightBudgetRequest& request);

}  // namespace qv::terrain::height_streaming
