#include "terrain/height_streaming/coalescing_state.hpp"

#include <algorithm>
#include <vector>

namespace qv::terrain::height_streaming {

CoalescingRequestState::CoalescingRequestState(std::uint64_t capacity)
    : capacity_(std::max<std::uint64_t>(capacity, 1)) {}

bool CoalescingRequestState::request(const TileId& tile, Sender<RequestTicket>& queue, CoalescePolicy policy,
                                     RequestCounters& counters) {
    std::lock_guard pending_lock(pending_mutex_);
    counters.submitted.fetch_add(1);
    {
        std::lock_guard cancelled_lock(cancelled_mutex_);
        cancelled_.erase(tile);
    }

    const bool blocked =
        policy == CoalescePolicy::Coarse
            ? any_ancestor(tile, [&](const TileId& ancestor) { return pending_.contains(ancestor); })
            : std::any_of(pending_.begin(), pending_.end(),
                          [&](const TileId& other) { return other.is_descendant_of(tile); });
    if (blocked) {
        counters.rejected.fetch_add(1);
        return false;
    }
    if (pending_.contains(tile) || pending_.size() >= capacity_) return false;

    std::vector<TileId> finer;
    if (policy == CoalescePolicy::Coarse) {
        for (const TileId& other : pending_)
            if (other.is_descendant_of(tile)) finer.push_back(other);
    }
    pending_.insert(tile);
    if (queue.try_send(RequestTicket{tile, 0}) != SendStatus::Sent) {
        pending_.erase(tile);
        counters.dropped.fetch_add(1);
        return false;
    }
    counters.queued.fetch_add(1);

    std::lock_guard cancelled_lock(cancelled_mutex_);
    if (policy == CoalescePolicy::Coarse) {
        for (const TileId& descendant : finer) {
            pending_.erase(descendant);
            cancelled_.insert(descendant);
        }
        counters.cancelled.fetch_add(finer.size());
    } else {
        any_ancestor(tile, [&](const TileId& ancestor) {
            if (pending_.erase(ancestor) != 0) cancelled_.insert(ancestor);
            return false;
        });
        // One per admitted request, however many ancestors moved.
        counters.cancelled.fetch_add(1);
    }
    return true;
}

bool CoalescingRequestState::acknowledge(const TileId& tile) {
    {
        std::lock_guard pending_lock(pending_mutex_);
        pending_.erase(tile);
    }
    std::lock_guard cancelled_lock(cancelled_mutex_);
    return cancelled_.erase(tile) == 0;
}

void CoalescingRequestState::cancel(std::span<const TileId> tiles) {
    std::lock_guard pending_lock(pending_mutex_);
    std::lock_guard cancelled_lock(cancelled_mutex_);
    for (const TileId& tile : tiles)
        if (pending_.erase(tile) != 0) cancelled_.insert(tile);
}

std::uint64_t CoalescingRequestState::pending_len() const {
    std::lock_guard pending_lock(pending_mutex_);
    return pending_.size();
}

bool CoalescingRequestState::is_pending(const TileId& tile) const {
    std::lock_guard pending_lock(pending_mutex_);
    return pending_.contains(tile);
}

bool CoalescingRequestState::is_cancelled(const TileId& tile) const {
    std::lock_guard cancelled_lock(cancelled_mutex_);
    return cancelled_.contains(tile);
}

}  // namespace qv::terrain::height_streaming
