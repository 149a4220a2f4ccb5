/*
 * Runs one tile's submissions as two loops, first the G-buffer and then the frames, with the page
 * servicing after each submission deciding what comes next. The caller's epoch advances only after
 * a successful submission, and stays advanced when a later step returns an error.
 */
#include "trace/hybrid/fused_tile_passes.hpp"

#include <string>

namespace qv::trace::hybrid::render_fused {

Result<FusedTilePassCounts> run_fused_tile_passes(FusedTileSubmissions& submissions, points::splat::PagingPolicy policy,
                                                  std::uint32_t frames, std::uint64_t& epoch) {
    const bool progressive = policy == points::splat::PagingPolicy::Progressive;
    FusedTilePassCounts counts;
    for (std::uint32_t round = 0;; ++round) {
        if (auto submitted = submissions.submit_gbuffer(round); !submitted) return unexpected(std::move(submitted.error()));
        ++counts.gbuffer_passes;
        ++epoch;
        auto misses = submissions.service_pages(epoch);
        if (!misses) return unexpected(std::move(misses.error()));
        if (*misses == 0 || progressive) break;
        // Round 256 is the 257th pass, so the limit counts repeats and not the first pass.
        if (round == kFusedMaxPagingRounds)
            return unexpected(Error::render("fused G-buffer pass still misses pages after " +
                                            std::to_string(kFusedMaxPagingRounds) + " paging rounds"));
    }
    std::uint32_t frame = 0;
    while (frame < frames) {
        if (auto submitted = submissions.submit_frame(frame); !submitted) return unexpected(std::move(submitted.error()));
        ++epoch;
        auto misses = submissions.service_pages(epoch);
        if (!misses) return unexpected(std::move(misses.error()));
        if (*misses == 0) {
            ++frame;
        } else if (progressive) {
            ++frame;
            ++counts.stale_frames;
        } else {
            // With three frames and one miss in frame 1, the submissions are 0, 1, restart, 0, 1,
            // 2: five epochs, one restart.
            ++counts.restarts;
            // Restarts add up over the whole tile; the 257th fails before anything is cleared.
            if (counts.restarts > kFusedMaxRestarts)
                return unexpected(Error::render("fused render still misses pages after " +
                                                std::to_string(kFusedMaxRestarts) + " restarts"));
            // The G-buffer stays: only what the frames accumulated is cleared.
            if (auto cleared = submissions.submit_restart(); !cleared) return unexpected(std::move(cleared.error()));
            frame = 0;
        }
    }
    // Equals `frames` here; replayed frames are not counted twice.
    counts.frames = frame;
    return counts;
}

}  // namespace qv::trace::hybrid::render_fused
