#include "terrain/height_streaming/tracked_requests.hpp"

#include <algorithm>

namespace qv::terrain::height_streaming {

TrackedRequests::TrackedRequests(std::uint64_t capacity) : capacity_(std::max<std::uint64_t>(capacity, 1)) {}

bool TrackedRequests::overlaps_in_flight(const TileId& tile, CoalescePolicy policy) const {
    if (policy == CoalescePolicy::Coarse)
        return any_ancestor(tile, [&](const TileId& ancestor) { return records_.contains(ancestor); });
    return std::any_of(records_.begin(), records_.end(),
                       [&](const auto& entry) { return entry.first.is_descendant_of(tile); });
}

bool TrackedRequests::request(const TileId& tile, Sender<RequestTicket>& queue, CoalescePolicy policy,
                              RequestCounters& counters) {
    counters.submitted.fetch_add(1);
    RequestTicket ticket{tile, 0};
    {
        std::lock_guard lock(mutex_);
        if (records_.contains(tile) || records_.size() >= capacity_ || overlaps_in_flight(tile, policy)) {
            counters.rejected.fetch_add(1);
            return false;
        }
        ticket.generation = next_generation_.fetch_add(1);
        records_.emplace(tile, RequestRecord{tile, ticket.generation, RecordState::Queued});
    }
    // Sent outside the lock: a worker taking the ticket at once must be able
    // to find its record.
    if (queue.try_send(ticket) == SendStatus::Sent) {
        counters.queued.fetch_add(1);
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        const auto it = records_.find(tile);
        if (it != records_.end() && it->second.generation == ticket.generation &&
            it->second.state == RecordState::Queued)
            records_.erase(it);
    }
    counters.dropped.fetch_add(1);
    return false;
}

bool TrackedRequests::matches(const RequestTicket& ticket, const RequestRecord*& record) const {
    const auto it = records_.find(ticket.tile);
    if (it == records_.end() || it->second.generation != ticket.generation || !(it->second.tile == ticket.tile))
        return false;
    record = &it->second;
    return true;
}

bool TrackedRequests::begin_read(const RequestTicket& ticket) {
    std::lock_guard lock(mutex_);
    const RequestRecord* found = nullptr;
    if (!matches(ticket, found) || found->state != RecordState::Queued) return false;
    records_.at(ticket.tile).state = RecordState::Running;
    return true;
}

std::optional<TerminalKind> TrackedRequests::finish(const RequestTicket& ticket, bool has_payload) {
    std::lock_guard lock(mutex_);
    const RequestRecord* found = nullptr;
    if (!matches(ticket, found) || found->state == RecordState::Delivered) return std::nullopt;
    const TerminalKind kind = found->state == RecordState::CancelRequested ? TerminalKind::Cancelled
                              : has_payload                                ? TerminalKind::Completed
                                                                           : TerminalKind::Failed;
    records_.at(ticket.tile).state = RecordState::Delivered;
    return kind;
}

std::uint64_t TrackedRequests::cancel(std::span<const TileId> tiles) {
    std::lock_guard lock(mutex_);
    std::uint64_t changed = 0;
    for (const TileId& tile : tiles) {
        const auto it = records_.find(tile);
        if (it == records_.end()) continue;
        RecordState& state = it->second.state;
        if (state == RecordState::Queued || state == RecordState::Running) {
            state = RecordState::CancelRequested;
            ++changed;
        }
    }
    return changed;
}

bool TrackedRequests::acknowledge(const RequestTicket& ticket) {
    std::lock_guard lock(mutex_);
    const RequestRecord* found = nullptr;
    if (!matches(ticket, found) || found->state != RecordState::Delivered) return false;
    records_.erase(ticket.tile);
    return true;
}

std::uint64_t TrackedRequests::pending() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::optional<RequestRecord> TrackedRequests::record(const TileId& tile) const {
    std::lock_guard lock(mutex_);
    const auto it = records_.find(tile);
    if (it == records_.end()) return std::nullopt;
    return it->second;
}

}  // namespace qv::terrain::height_streaming
