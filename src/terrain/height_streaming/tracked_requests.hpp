// The Tracked request lifecycle: one record per request, keyed by its tile,
// that follows the request from admission to the drain of its answer. A
// worker answers a ticket only while the record still carries that ticket's
// generation, so an answer to a superseded or withdrawn request never
// reaches the owner, and a cancelled request is answered as cancelled.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include "terrain/height_streaming/channel.hpp"
#include "terrain/height_streaming/request_types.hpp"
#include "terrain/height_streaming/tile_relations.hpp"

namespace qv::terrain::height_streaming {

class TrackedRequests {
public:
    // capacity: the admission limit on the number of records (at least 1).
    explicit TrackedRequests(std::uint64_t capacity);

    // Admits the tile unless it already has a record, the records are at
    // capacity, or an overlapping tile is in flight (Coarse: an ancestor;
    // Fine: a descendant), then sends its ticket without waiting. A full or
    // closed queue withdraws the record again. Raises `submitted`, then
    // `queued`, `rejected` or `dropped`.
    bool request(const TileId& tile, Sender<RequestTicket>& queue, CoalescePolicy policy, RequestCounters& counters);

    // A worker took the ticket: true (and the record is Running) when the
    // record is this ticket's and still Queued; otherwise nothing is read.
    bool begin_read(const RequestTicket& ticket);

    // A worker finished the ticket (with a payload or not). Returns the
    // terminal to send and marks the record Delivered, or nothing when the
    // record is gone, belongs to another ticket or was already answered.
    std::optional<TerminalKind> finish(const RequestTicket& ticket, bool has_payload);

    // Queued and Running records of the listed tiles become CancelRequested;
    // returns how many changed.
    std::uint64_t cancel(std::span<const TileId> tiles);

    // The drain took a terminal: true (and the record is removed) when the
    // record is this ticket's and Delivered; any other terminal is stale.
    bool acknowledge(const RequestTicket& ticket);

    std::uint64_t pending() const;
    std::uint64_t capacity() const { return capacity_; }
    // The record of a tile, if any (a copy).
    std::optional<RequestRecord> record(const TileId& tile) const;

private:
    bool matches(const RequestTicket& ticket, const RequestRecord*& record) const;
    bool overlaps_in_flight(const TileId& tile, CoalescePolicy policy) const;

    mutable std::mutex mutex_;
    std::unordered_map<TileId, RequestRecord, TileIdHash> records_;
    std::uint64_t capacity_;
    std::atomic<std::uint64_t> next_generation_{1};
};

}  // namespace qv::terrain::height_streaming
