#include "terrain/height_streaming/streaming_budget.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace qv::terrain::height_streaming {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept { return a > kU64Max - b ? kU64Max : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
    if (a != 0 && b > kU64Max / a) return kU64Max;
    return a * b;
}

std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) noexcept {
    if (a > kU64Max - b) return std::nullopt;
    return a + b;
}
std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) noexcept {
    if (a != 0 && b > kU64Max / a) return std::nullopt;
    return a * b;
}
std::optional<std::uint64_t> align_up(std::uint64_t value, std::uint64_t alignment) noexcept {
    auto raised = checked_add(value, alignment - 1);
    if (!raised) return std::nullopt;
    return *raised / alignment * alignment;
}

std::uint64_t ceil_sqrt(std::uint64_t value) noexcept {
    std::uint64_t root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(value)));
    while (root > 0 && root * root >= value && (root - 1) * (root - 1) >= value) --root;
    while (root * root < value) ++root;
    return root;
}

}  // namespace

std::uint64_t overview_reserve_bytes(std::uint32_t overview_resolution) noexcept {
    return 2 * std::uint64_t{overview_resolution} * overview_resolution * 4;
}

std::uint32_t overview_resolution(bool globe, float terrain_extent_m) noexcept {
    if (!globe || std::isnan(terrain_extent_m)) return kFlatOverviewResolution;
    const double cells = std::ceil(static_cast<double>(terrain_extent_m) / 60.0);
    std::uint32_t n = 0;
    if (cells >= static_cast<double>(kU32Max)) n = static_cast<std::uint32_t>(kU32Max);
    else if (cells > 0.0) n = static_cast<std::uint32_t>(cells);
    n = n == kU32Max ? n : n + 1;
    return std::max(n, kFlatOverviewResolution);
}

std::optional<std::uint64_t> staging_flight_bytes(std::uint64_t max_in_flight, std::uint32_t tile_resolution,
                                                  std::uint32_t overview_resolution,
                                                  std::uint64_t page_table_bytes) noexcept {
    const auto height_rows = align_up(4 * std::uint64_t{tile_resolution}, 256);
    const auto coverage_rows = align_up(tile_resolution, 256);
    if (!height_rows || !coverage_rows) return std::nullopt;
    std::uint64_t offset = 0;
    for (std::uint64_t i = 0; i < max_in_flight; ++i) {
        auto aligned = align_up(offset, 256);
        auto heights = checked_mul(*height_rows, tile_resolution);
        auto coverage = checked_mul(*coverage_rows, tile_resolution);
        if (!aligned || !heights || !coverage) return std::nullopt;
        auto next = checked_add(*aligned, *heights);
        if (!next) return std::nullopt;
        next = checked_add(*next, *coverage);
        if (!next) return std::nullopt;
        offset = *next;
    }
    auto tiles = align_up(offset, 4);
    if (!tiles) return std::nullopt;
    auto tiles_and_table = checked_add(*tiles, page_table_bytes);
    auto overview = align_up(4 * std::uint64_t{overview_resolution}, 256);
    if (!tiles_and_table || !overview) return std::nullopt;
    auto overview_bytes = checked_mul(*overview, overview_resolution);
    if (!overview_bytes) return std::nullopt;
    auto overview_and_table = checked_add(*overview_bytes, page_table_bytes);
    if (!overview_and_table) return std::nullopt;
    return std::max(*tiles_and_table, *overview_and_table);
}

Result<HeightBudgetPlan> plan_height_streaming_budget(const HeightBudgetRequest& request) {
    if (request.globe) {
        if (request.lod >= 32)
            return unexpected(Error::invalid_argument("height streaming lod " + std::to_string(request.lod) +
                                                      " exceeds the u32 tile address space"));
    } else if (request.lod > kFlatHeightStreamingMaxLod) {
        return unexpected(Error::invalid_argument("flat height streaming lod must be in 0..=" +
                                                  std::to_string(kFlatHeightStreamingMaxLod) + "; got " +
                                                  std::to_string(request.lod)));
    }

    HeightBudgetPlan plan;
    // A globe lod of 31 still addresses 2^31 columns; 4^31 tiles need the
    // full 64 bits.
    plan.tiles_per_side = std::uint32_t{1} << request.lod;
    plan.total_tiles = std::uint64_t{plan.tiles_per_side} * plan.tiles_per_side;
    plan.bytes_per_tile = 5 * std::uint64_t{request.tile_resolution} * request.tile_resolution;

    std::uint64_t budget = std::min(request.max_gpu_visible_bytes.value_or(kHeightGpuVisibleCeiling),
                                    kHeightGpuVisibleCeiling);
    std::uint64_t resident_tile_limit = kU64Max;
    if (request.max_resident_bytes) {
        const std::uint64_t resident = *request.max_resident_bytes;
        if (resident < plan.bytes_per_tile)
            return unexpected(Error::budget("height streaming max_resident_bytes=" + std::to_string(resident) +
                                            " cannot hold one " + std::to_string(plan.bytes_per_tile) +
                                            "-byte height tile"));
        resident_tile_limit = resident / plan.bytes_per_tile;
        budget = std::min(budget, resident);
    }
    plan.gpu_visible_budget = budget;

    if (request.max_in_flight < 1 || request.max_in_flight > kHeightMaxInFlight)
        return unexpected(Error::invalid_argument("height streaming max_in_flight must be in 1..=" +
                                                  std::to_string(kHeightMaxInFlight)));
    if (request.pool_size > kHeightMaxPoolSize)
        return unexpected(Error::invalid_argument("height streaming pool_size must be in 0..=" +
                                                  std::to_string(kHeightMaxPoolSize) + " (0 selects one worker)"));
    plan.workers = std::max<std::uint64_t>(request.pool_size, 1);

    plan.overview_resolution = overview_resolution(request.globe, request.terrain_extent_m);
    plan.overview_reserve = overview_reserve_bytes(plan.overview_resolution);
    const std::uint64_t existing = request.existing_bytes;
    if (existing > kU64Max - plan.overview_reserve)
        return unexpected(Error::budget("overview double-residency budget overflow"));
    if (existing + plan.overview_reserve > budget)
        return unexpected(Error::budget("GPU-visible budget " + std::to_string(budget) +
                                        " cannot reserve two RIDEV overview textures (" +
                                        std::to_string(plan.overview_reserve) + " bytes) above existing " +
                                        std::to_string(existing) + " bytes"));

    const std::uint64_t room = budget > existing ? budget - existing : 0;
    std::uint64_t capacity = std::min({saturating_add(plan.total_tiles, 1),
                                       std::max<std::uint64_t>(1, room / plan.bytes_per_tile), resident_tile_limit,
                                       kU32Max});
    for (;; --capacity) {
        const std::uint64_t columns = std::clamp<std::uint64_t>(ceil_sqrt(capacity), 1, kU32Max);
        const std::uint64_t rows = (capacity + columns - 1) / columns;
        const std::uint64_t page_table_bytes = 64 + 32 * std::bit_ceil(2 * capacity);
        auto flight = staging_flight_bytes(request.max_in_flight, request.tile_resolution, plan.overview_resolution,
                                           page_table_bytes);
        if (!flight) return unexpected(Error::budget("height upload layout overflow"));
        std::uint64_t total = saturating_mul(saturating_mul(columns, rows), plan.bytes_per_tile);
        total = saturating_add(total, existing);
        total = saturating_add(total, page_table_bytes);
        total = saturating_add(total, saturating_mul(kHeightStagingFlights, *flight));
        total = saturating_add(total, plan.overview_reserve);
        if (total <= budget) {
            plan.capacity = capacity;
            plan.columns = static_cast<std::uint32_t>(columns);
            plan.rows = static_cast<std::uint32_t>(rows);
            plan.page_table_bytes = page_table_bytes;
            plan.flight_bytes = *flight;
            plan.total_bytes = total;
            return plan;
        }
        if (capacity == 1)
            return unexpected(Error::budget("height streaming prebudget " + std::to_string(total) +
                                            " exceeds strict GPU-visible budget " + std::to_string(budget)));
    }
}

}  // namespace qv::terrain::height_streaming
