// The colour-overlay loader of the tiled terrain renderer: a request
// scheduler over one shared OverlayReader whose dispatcher deals tickets to
// one queue per worker. Its requests coalesce per tile by default (an
// answer is dropped at the drain when a later request superseded it); the
// Tracked lifecycle is available too.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/height_streaming/request_scheduler.hpp"
#include "terrain/height_streaming/request_types.hpp"
#include "geo/height_tiles/tile_id.hpp"
#include "geo/height_tiles/tile_reader.hpp"

namespace qv::terrain::height_streaming {

// One loaded colour tile: width x height RGBA8 pixels, row-major.
struct OverlayTileData {
    std::vector<std::uint8_t> rgba;
    geo::height_tiles::TileId tile;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class AsyncOverlayLoader {
public:
    using Terminal = RequestTerminal<OverlayTileData>;

    // capacity max(1, max_in_flight); max(1, pool_size) workers, at most 16.
    // Fails only without a reader or when a thread cannot be started.
    static Result<AsyncOverlayLoader> new_with_reader(const geo::height_tiles::WorldBounds& bounds,
                                                      std::uint32_t tile_resolution, std::uint64_t max_in_flight,
                                                      std::uint64_t pool_size,
                                                      std::shared_ptr<const geo::height_tiles::OverlayReader> reader,
                                                      float level0_tile_width, float level0_tile_height,
                                                      CoalescePolicy policy,
                                                      LifecycleMode lifecycle = LifecycleMode::Coalescing);

    bool request(const geo::height_tiles::TileId& tile) { return scheduler_->submit(tile); }
    void cancel(std::span<const geo::height_tiles::TileId> tiles) { scheduler_->cancel(tiles); }
    std::vector<Terminal> drain_events(std::size_t max_events, bool completed_only = false) {
        return scheduler_->drain_events(max_events, completed_only);
    }

    // (pending tiles or records, capacity, workers).
    LoaderStats stats() const { return scheduler_->stats(); }
    RequestCounts counts() const { return scheduler_->counts(); }
    // Answers the workers posted that no drain has taken yet.
    std::uint64_t answers_waiting() const { return scheduler_->answers_waiting(); }
    // The side, in pixels, of every tile it reads.
    std::uint32_t tile_resolution() const noexcept { return tile_resolution_; }

private:
    AsyncOverlayLoader(std::unique_ptr<TileRequestScheduler<OverlayTileData>> scheduler,
                       std::uint32_t tile_resolution)
        : scheduler_(std::move(scheduler)), tile_resolution_(tile_resolution) {}

    std::unique_ptr<TileRequestScheduler<OverlayTileData>> scheduler_;
    std::uint32_t tile_resolution_;
};

}  // namespace qv::terrain::height_streaming
