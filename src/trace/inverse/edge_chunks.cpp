/*
 * Decides how many events fit one upload and cuts the event list into steps of that size, the last
 * one possibly shorter.
 */
#include "trace/inverse/edge_chunks.hpp"

#include <algorithm>
#include <limits>

namespace qv::trace::inverse {

Result<std::uint64_t> edge_chunk_capacity(std::uint64_t binding_limit) {
    // The 528-byte audits are the tighter bound: a limit of 134217728 bytes gives 254200 events.
    const std::uint64_t capacity = std::min(binding_limit / kEdgeAuditBytes, binding_limit / kEdgeEventBytes);
    if (capacity == 0)
        return unexpected(Error::render("inverse event record exceeds adapter storage binding size"));
    return capacity;
}

Result<std::vector<EdgeChunkRange>> edge_chunk_ranges(std::uint64_t count, std::uint64_t capacity) {
    if (capacity == 0) return unexpected(Error::render("inverse event record exceeds adapter storage binding size"));
    std::vector<EdgeChunkRange> ranges;
    // Capped at 65536 entries so a tiny capacity cannot demand a huge reservation; the vector
    // still grows beyond it.
    ranges.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count / capacity + 1, 1u << 16)));
    for (std::uint64_t first = 0; first < count;) {
        const std::uint64_t n = std::min(capacity, count - first);
        if (first > std::numeric_limits<std::uint64_t>::max() - n)
            return unexpected(Error::render("inverse event range overflow"));
        ranges.push_back({first, first + n});
        first += n;
    }
    return ranges;
}

}  // namespace qv::trace::inverse
