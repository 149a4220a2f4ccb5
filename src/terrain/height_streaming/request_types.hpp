// The vocabulary of tile requests shared by the request scheduler, its
// lifecycles and the loaders built on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "terrain/height_streaming/tile_relations.hpp"

namespace qv::terrain::height_streaming {

// Which of two overlapping requests wins. Coarse: a coarser tile in flight
// blocks its finer tiles, and an admitted tile cancels its finer tiles in
// flight. Fine: the other way round.
enum class CoalescePolicy : std::uint8_t { Coarse, Fine };

// How a scheduler keeps track of its requests: one record per request
// (Tracked), or per-tile pending and cancelled sets (Coalescing).
enum class LifecycleMode : std::uint8_t { Tracked, Coalescing };

// One request on the request queue. The generation is unique per request
// under the Tracked lifecycle (1, 2, 3, ...) and always 0 under Coalescing.
struct RequestTicket {
    TileId tile;
    std::uint64_t generation = 0;

    bool operator==(const RequestTicket&) const = default;
};

enum class RecordState : std::uint8_t {
    Queued = 0,           // ticket sent, not yet taken by a worker
    Running = 1,          // a worker is reading the tile
    CancelRequested = 2,  // the answer is no longer wanted
    Delivered = 3,        // the terminal was sent and waits to be drained
};

struct RequestRecord {
    TileId tile;
    std::uint64_t generation = 0;
    RecordState state = RecordState::Queued;
};

enum class TerminalKind : std::uint8_t { Completed, Failed, Cancelled };

// A worker's final answer to one ticket; only Completed carries a payload
// (a reader's error text is not kept).
template <class Payload>
struct RequestTerminal {
    TerminalKind kind = TerminalKind::Failed;
    RequestTicket ticket;
    std::optional<Payload> payload;
};

// A loader's request counters, updated from the owner's thread and read from
// anywhere.
struct RequestCounters {
    std::atomic<std::uint64_t> submitted{0};
    std::atomic<std::uint64_t> queued{0};
    std::atomic<std::uint64_t> rejected{0};
    std::atomic<std::uint64_t> cancelled{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> completed{0};
};

// A plain copy of the counters, in their fixed order.
struct RequestCounts {
    std::uint64_t submitted = 0;
    std::uint64_t queued = 0;
    std::uint64_t rejected = 0;
    std::uint64_t cancelled = 0;
    std::uint64_t dropped = 0;
    std::uint64_t completed = 0;

    bool operator==(const RequestCounts&) const = default;
};

inline RequestCounts snapshot(const RequestCounters& c) {
    return {c.submitted.load(), c.queued.load(), c.rejected.load(),
            c.cancelled.load(), c.dropped.load(), c.completed.load()};
}

// The figures a loader reports: pending requests, request capacity and
// worker count.
struct LoaderStats {
    std::uint64_t pending = 0;
    std::uint64_t capacity = 0;
    std::uint64_t workers = 0;

    bool operator==(const LoaderStats&) const = default;
};

}  // namespace qv::terrain::height_streaming
