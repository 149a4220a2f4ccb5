// The height-tile loader of the streaming runtime and the tiled terrain
// renderer: a request scheduler over one shared HeightReader, with the
// Tracked lifecycle, a shared request queue and at most 16 workers. The
// owner requests tiles without waiting and drains their TileData once per
// frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/height_streaming/request_scheduler.hpp"
#include "terrain/height_streaming/request_types.hpp"
#include "geo/height_tiles/tile_data.hpp"
#include "geo/height_tiles/tile_reader.hpp"

namespace qv::terrain::height_streaming {

class AsyncTileLoader {
public:
    using Terminal = RequestTerminal<geo::height_tiles::TileData>;

    // capacity max(1, max_in_flight); min(workers, 16) workers (at least
    // one). Every read asks the reader for a tile_resolution square over
    // `bounds`, with the world size of the level-0 tile. Fails only without
    // a reader or when a thread cannot be started.
    static Result<AsyncTileLoader> new_with_reader(const geo::height_tiles::WorldBounds& bounds,
                                                   std::uint32_t tile_resolution, std::uint64_t max_in_flight,
                                                   std::uint64_t workers,
                                                   std::shared_ptr<const geo::height_tiles::HeightReader> reader,
                                                   float level0_tile_width, float level0_tile_height,
                                                   CoalescePolicy policy);

    // Queues one tile without waiting; false when refused (already in
    // flight, at capacity, overlapping under the policy) or when the request
    // queue is full.
    bool request(const geo::height_tiles::TileId& tile) { return scheduler_->submit(tile); }
    // Queued or running requests of these tiles end as Cancelled.
    void cancel(std::span<const geo::height_tiles::TileId> tiles) { scheduler_->cancel(tiles); }
    std::vector<Terminal> drain_events(std::size_t max_events, bool completed_only = false) {
        return scheduler_->drain_events(max_events, completed_only);
    }
    WaitOutcome wait_for_terminal(std::chrono::steady_clock::time_point deadline) {
        return scheduler_->wait_for_terminal(deadline);
    }

    // (pending records, capacity, workers).
    LoaderStats stats() const { return scheduler_->stats(); }
    std::uint64_t completed() const { return scheduler_->counts().completed; }
    RequestCounts counts() const { return scheduler_->counts(); }
    CoalescePolicy policy() const { return scheduler_->policy(); }
    // The side, in samples, of every tile it reads.
    std::uint32_t tile_resolution() const noexcept { return tile_resolution_; }

private:
    AsyncTileLoader(std::unique_ptr<TileRequestScheduler<geo::height_tiles::TileData>> scheduler,
                    std::uint32_t tile_resolution)
        : scheduler_(std::move(scheduler)), tile_resolution_(tile_resolution) {}

    std::unique_ptr<TileRequestScheduler<geo::height_tiles::TileData>> scheduler_;
    std::uint32_t tile_resolution_;
};

}  // namespace qv::terrain::height_streaming
