// The lifecycle a scheduler, its loader and all its workers share: either
// the Tracked records or the Coalescing tile sets, behind one set of
// operations so the scheduler and its workers need not know which.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "terrain/height_streaming/channel.hpp"
#include "terrain/height_streaming/coalescing_state.hpp"
#include "terrain/height_streaming/request_types.hpp"
#include "terrain/height_streaming/tracked_requests.hpp"

namespace qv::terrain::height_streaming {

class RequestLifecycle {
public:
    RequestLifecycle(LifecycleMode mode, std::uint64_t capacity);

    LifecycleMode mode() const { return tracked_ ? LifecycleMode::Tracked : LifecycleMode::Coalescing; }
    std::uint64_t capacity() const;

    bool request(const TileId& tile, Sender<RequestTicket>& queue, CoalescePolicy policy, RequestCounters& counters);
    // Worker side. Coalescing tickets are always read and always answered.
    bool begin_read(const RequestTicket& ticket);
    std::optional<TerminalKind> finish(const RequestTicket& ticket, bool has_payload);
    // Tracked: raises `cancelled` by the number of records changed.
    void cancel(std::span<const TileId> tiles, RequestCounters& counters);
    // Drain side: whether a terminal taken from the result channel is handed out.
    bool acknowledge(const RequestTicket& ticket);
    std::uint64_t pending() const;

    TrackedRequests* tracked() { return tracked_.get(); }
    CoalescingRequestState* coalescing() { return coalescing_.get(); }

private:
    std::unique_ptr<TrackedRequests> tracked_;
    std::unique_ptr<CoalescingRequestState> coalescing_;
};

}  // namespace qv::terrain::height_streaming
