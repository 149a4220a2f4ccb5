// The clipmap's tile bookkeeping: which tiles the clipmap around the camera
// needs, which of them have been requested and which have arrived. Each
// streaming step hands over the required tiles in priority order and gets
// back the ones still to request; a tile stops being tracked as soon as it
// is no longer required.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::height_streaming {

using geo::height_tiles::TileId;
using geo::height_tiles::TileIdHash;

using TileSet = std::unordered_set<TileId, TileIdHash>;

class ClipmapStreamer {
public:
    // Stores `required` (in priority order) as the current demand, forgets
    // pending and loaded tiles that left it, and returns, in the given
    // order, the required tiles that are neither loaded nor pending; those
    // become pending.
    std::vector<TileId> queue_required(std::vector<TileId> required);

    // The tiles arrived: they stop being pending and are loaded.
    void mark_loaded(const std::vector<TileId>& tiles);

    // Whether every required tile of `level` is loaded and none is pending.
    // A level with no required tile is not ready.
    bool ring_readiness(std::uint32_t level) const;

    // Brings the lists in line with the tiles actually resident: loaded
    // keeps the required tiles that are resident, pending the required tiles
    // that are not.
    void reconcile_residency(const TileSet& resident);

    // Requested, not yet loaded, still required; in request order.
    const std::vector<TileId>& pending() const noexcept { return pending_; }
    // Loaded and still required.
    const std::vector<TileId>& loaded() const noexcept { return loaded_; }
    // The last required list, in the priority order it was given.
    const std::vector<TileId>& required() const noexcept { return required_; }

private:
    std::vector<TileId> pending_;
    std::vector<TileId> loaded_;
    std::vector<TileId> required_;
};

// Orders the tiles of one level's planetary footprint nearest first around
// the level's tile (cx, cy) holding the focus: by squared distance, then row
// distance, then column distance, then row, then column; equal keys keep
// their order. Column distance wraps around the globe (2^level columns);
// rows do not wrap.
void sort_globe_footprint(std::vector<TileId>& tiles, std::uint32_t level, std::uint32_t cx, std::uint32_t cy);

}  // namespace qv::terrain::height_streaming
