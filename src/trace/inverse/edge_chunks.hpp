// How the projected boundary events are split into uploads: as many per
// chunk as both the audit array and the event array of one storage binding
// allow, consecutive ranges in certification order.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::trace::inverse {

inline constexpr std::uint64_t kEdgeAuditBytes = 528;
inline constexpr std::uint64_t kEdgeEventBytes = 64;

struct EdgeChunkRange {
    std::uint64_t first = 0, end = 0;  // [first, end) of the projected events
};

// Events per chunk under a storage binding limit of `binding_limit` bytes, or
// "inverse event record exceeds adapter storage binding size" when not even
// one audit fits.
Result<std::uint64_t> edge_chunk_capacity(std::uint64_t binding_limit);

// Consecutive ranges of at most `capacity` events covering [0, count); none
// for no events. "inverse event range overflow" when a range end would
// wrap.
Result<std::vector<EdgeChunkRange>> edge_chunk_ranges(std::uint64_t count, std::uint64_t capacity);

}  // namespace qv::trace::inverse
