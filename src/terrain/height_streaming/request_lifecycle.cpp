#include "terrain/height_streaming/request_lifecycle.hpp"

namespace qv::terrain::height_streaming {

RequestLifecycle::RequestLifecycle(LifecycleMode mode, std::uint64_t capacity) {
    if (mode == LifecycleMode::Tracked)
        tracked_ = std::make_unique<TrackedRequests>(capacity);
    else
        coalescing_ = std::make_unique<CoalescingRequestState>(capacity);
}

std::uint64_t RequestLifecycle::capacity() const {
    return tracked_ ? tracked_->capacity() : coalescing_->capacity();
}

bool RequestLifecycle::request(const TileId& tile, Sender<RequestTicket>& queue, CoalescePolicy policy,
                               RequestCounters& counters) {
    return tracked_ ? tracked_->request(tile, queue, policy, counters)
                    : coalescing_->request(tile, queue, policy, counters);
}

bool RequestLifecycle::begin_read(const RequestTicket& ticket) {
    return tracked_ ? tracked_->begin_read(ticket) : true;
}

std::optional<TerminalKind> RequestLifecycle::finish(const RequestTicket& ticket, bool has_payload) {
    if (tracked_) return tracked_->finish(ticket, has_payload);
    return has_payload ? TerminalKind::Completed : TerminalKind::Failed;
}

void RequestLifecycle::cancel(std::span<const TileId> tiles, RequestCounters& counters) {
    if (tracked_)
        counters.cancelled.fetch_add(tracked_->cancel(tiles));
    else
        coalescing_->cancel(tiles);
}

bool RequestLifecycle::acknowledge(const RequestTicket& ticket) {
    return tracked_ ? tracked_->acknowledge(ticket) : coalescing_->acknowledge(ticket.tile);
}

std::uint64_t RequestLifecycle::pending() const {
    return tracked_ ? tracked_->pending() : coalescing_->pending_len();
}

}  // namespace qv::terrain::height_streaming
