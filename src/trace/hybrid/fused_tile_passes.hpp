// The order of a fused tile's submissions: G-buffer rounds until the pages
// they missed are serviced, then frames, each followed by page servicing;
// a frame that missed pages restarts the tile (policy "exact") or is kept
// as stale ("progressive"). The GPU work sits behind an interface, so the
// paging limits can be driven by a scripted page service.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "points/splat/fusion_params.hpp"

namespace qv::trace::hybrid::render_fused {

// At most this many G-buffer rounds after the first and restarts per tile.
inline constexpr std::uint32_t kFusedMaxPagingRounds = 256;
inline constexpr std::uint32_t kFusedMaxRestarts = 256;

class FusedTileSubmissions {
public:
    virtual ~FusedTileSubmissions() = default;
    // Record and submit one G-buffer pass (round 0 is the first).
    virtual Result<void> submit_gbuffer(std::uint32_t round) = 0;
    // Record and submit the four passes of frame `frame` (0 after a restart).
    virtual Result<void> submit_frame(std::uint32_t frame) = 0;
    // Clear the accumulation, statistics and reservoirs on the GPU.
    virtual Result<void> submit_restart() = 0;
    // Service the pages the last submission missed; the count of misses.
    virtual Result<std::uint64_t> service_pages(std::uint64_t epoch) = 0;
};

struct FusedTilePassCounts {
    std::uint32_t gbuffer_passes = 0;
    std::uint32_t frames = 0;
    std::uint32_t restarts = 0;
    std::uint32_t stale_frames = 0;
};

// Runs the tile's submissions for `frames` frames. The paging epoch gains
// one per G-buffer round and per frame, and each servicing is handed the
// epoch of its submission. Errors of the submissions and the servicing are
// returned unchanged; the two paging limits are Render errors.
Result<FusedTilePassCounts> run_fused_tile_passes(FusedTileSubmissions& submissions, points::splat::PagingPolicy policy,
                                                  std::uint32_t frames, std::uint64_t& epoch);

}  // namespace qv::trace::hybrid::render_fused
