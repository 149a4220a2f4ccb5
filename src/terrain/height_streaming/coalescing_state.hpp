// The Coalescing request lifecycle: instead of one record per request it
// keeps the set of tiles in flight and the set of tiles whose next answer is
// no longer wanted. A request is admitted only when no overlapping tile of
// the blocking direction is in flight, and an admitted request cancels the
// overlapping tiles of the other direction. Workers always read and answer;
// cancellation takes effect when the answers are drained.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <unordered_set>

#include "terrain/height_streaming/channel.hpp"
#include "terrain/height_streaming/request_types.hpp"
#include "terrain/height_streaming/tile_relations.hpp"

namespace qv::terrain::height_streaming {

class CoalescingRequestState {
public:
    // capacity: the admission limit on the number of pending tiles (at least 1).
    explicit CoalescingRequestState(std::uint64_t capacity);

    // Coarse: a pending ancestor rejects the tile; once admitted, its pending
    // descendants are cancelled (each counted). Fine: a pending descendant
    // rejects the tile; once admitted, its pending ancestors are cancelled
    // (counted once per admission). A tile already pending, or a full set,
    // refuses without counting a rejection; a full or closed queue undoes
    // the admission and counts `dropped`. A new request revives a tile that
    // was cancelled. Tickets carry generation 0.
    bool request(const TileId& tile, Sender<RequestTicket>& queue, CoalescePolicy policy, RequestCounters& counters);

    // The drain took an answer for the tile: it leaves the pending set, and
    // the answer is handed out unless the tile was cancelled (the mark is
    // consumed).
    bool acknowledge(const TileId& tile);

    // Moves every listed pending tile to the cancelled set; others are
    // ignored. Counts nothing.
    void cancel(std::span<const TileId> tiles);

    std::uint64_t pending_len() const;
    std::uint64_t capacity() const { return capacity_; }
    bool is_pending(const TileId& tile) const;
    bool is_cancelled(const TileId& tile) const;

private:
    using TileSet = std::unordered_set<TileId, TileIdHash>;

    // Lock order: pending before cancelled wherever both are held.
    mutable std::mutex pending_mutex_;
    TileSet pending_;
    mutable std::mutex cancelled_mutex_;
    TileSet cancelled_;
    std::uint64_t capacity_;
};

}  // namespace qv::terrain::height_streaming
