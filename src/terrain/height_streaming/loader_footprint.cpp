#include "terrain/height_streaming/loader_footprint.hpp"

#include <algorithm>

#include "terrain/height_streaming/request_scheduler.hpp"
#include "foundation/memory/saturating.hpp"

namespace qv::terrain::height_streaming {

std::uint64_t loader_held_tiles(std::uint64_t max_in_flight, std::uint64_t workers) noexcept {
    const std::uint64_t finished = std::max<std::uint64_t>(max_in_flight, 1);
    return foundation::memory::saturating_add(finished, std::clamp<std::uint64_t>(workers, 1, kMaxWorkers));
}

std::uint64_t loader_peak_bytes(std::uint32_t tile_resolution, std::uint32_t texel_bytes,
                                std::uint64_t max_in_flight, std::uint64_t workers) noexcept {
    const std::uint64_t texels = std::uint64_t{tile_resolution} * tile_resolution;  // below 2^64
    return foundation::memory::saturating_mul(foundation::memory::saturating_mul(texels, texel_bytes),
                                  loader_held_tiles(max_in_flight, workers));
}

}  // namespace qv::terrain::height_streaming
