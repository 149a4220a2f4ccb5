// Which ledger capture the calling thread books into. Every thread has its
// own: a render's capture counts what its own thread allocates, whatever
// other threads render meanwhile, and a worker allocating on behalf of a
// render joins that render's capture for as long as it does so.
#pragma once

#include <cstdint>

namespace qv::foundation::memory {

class AllocationLedger;

// Names one open capture of one ledger; empty when the thread follows none.
struct LedgerCaptureHandle {
    const AllocationLedger* ledger = nullptr;
    std::uint64_t id = 0;  // capture ids start at 1 and are never reused
    explicit operator bool() const noexcept { return ledger != nullptr && id != 0; }
    bool operator==(const LedgerCaptureHandle&) const = default;
};

// The capture the calling thread books into: its own, or the one it joined.
LedgerCaptureHandle current_ledger_capture() noexcept;

// For its lifetime the calling thread books into `capture` (or into none,
// for an empty handle), then follows again what it followed before. Joining
// does not own the capture: finishing or aborting on the joined thread
// leaves it to the thread that began it. A capture that has finished
// meanwhile simply counts nothing more. Joins nest and, like owner
// activations, are undone in reverse order on the thread that made them.
class LedgerCaptureJoin {
public:
    explicit LedgerCaptureJoin(LedgerCaptureHandle capture) noexcept;
    LedgerCaptureJoin(const LedgerCaptureJoin&) = delete;
    LedgerCaptureJoin& operator=(const LedgerCaptureJoin&) = delete;
    ~LedgerCaptureJoin();

private:
    LedgerCaptureHandle previous_;
    bool previous_owned_;
};

namespace detail {

// The thread's slot, read and set by the ledger. A thread follows one
// capture at a time; `owned` tells that it began it.
struct CaptureSlot {
    LedgerCaptureHandle capture;
    bool owned = false;
};

CaptureSlot& thread_capture_slot() noexcept;
std::uint64_t next_capture_id() noexcept;

}  // namespace detail

}  // namespace qv::foundation::memory
