#include "foundation/memory/capture_slot.hpp"

#include <atomic>
#include <utility>

namespace qv::foundation::memory {

namespace detail {

CaptureSlot& thread_capture_slot() noexcept {
    // Trivially destructible, so it stays usable while other thread-local
    // state (a capture guard kept for Python) is torn down at thread exit.
    thread_local CaptureSlot slot;
    return slot;
}

std::uint64_t next_capture_id() noexcept {
    // Shared by every ledger, so a handle names one capture in the process.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

LedgerCaptureHandle current_ledger_capture() noexcept { return detail::thread_capture_slot().capture; }

LedgerCaptureJoin::LedgerCaptureJoin(LedgerCaptureHandle capture) noexcept {
    detail::CaptureSlot& slot = detail::thread_capture_slot();
    previous_ = std::exchange(slot.capture, capture);
    previous_owned_ = std::exchange(slot.owned, false);
}

LedgerCaptureJoin::~LedgerCaptureJoin() {
    detail::CaptureSlot& slot = detail::thread_capture_slot();
    slot.capture = previous_;
    slot.owned = previous_owned_;
}

}  // namespace qv::foundation::memory
