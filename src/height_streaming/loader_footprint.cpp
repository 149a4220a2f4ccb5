/*
 * Works out how much memory a tile loader can hold at its peak, as held tiles times bytes per
 * tile. Sums and products stick at the 64-bit maximum instead of wrapping, so an absurd
 * configuration reads as huge rather than small.
 */
#include "height_streaming/loader_footprint.hpp"

#include <algorithm>
#include <limits>

#include "height_streaming/request_scheduler.hpp"

namespace qv::height_streaming {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? kU64Max : product;
}

}  // namespace

std::uint64_t loader_held_tiles(std::uint64_t max_in_flight, std::uint64_t workers) noexcept {
    // Zero counts as one for both inputs, and workers above kMaxWorkers count as kMaxWorkers.
    const std::uint64_t finished = std::max<std::uint64_t>(max_in_flight, 1);
    const std::uint64_t reading = std::clamp<std::uint64_t>(workers, 1, kMaxWorkers);
    // Comparing with kU64Max - reading detects overflow without doing the sum that could wrap.
    return finished > kU64Max - reading ? kU64Max : finished + reading;
}

std::uint64_t loader_peak_bytes(std::uint32_t tile_resolution, std::uint32_t texel_bytes,
                                std::uint64_t max_in_flight, std::uint64_t workers) noexcept {
    const std::uint64_t texels = std::uint64_t{tile_resolution} * tile_resolution;  // below 2^64
    return saturating_mul(saturating_mul(texels, texel_bytes), loader_held_tiles(max_in_flight, workers));
}

}  // namespace qv::height_streaming
