// The allocation ledger: one entry per live allocation (GPU buffer, texture
// or budgeted host memory) with its label, the source line that made it, its
// size, visibility, owner and group. Bookings go to the ledger and to the
// memory registry together and are reversed together when their handle drops.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "foundation/core/error.hpp"
#include "foundation/memory/capture.hpp"
#include "foundation/memory/capture_slot.hpp"

namespace qv::foundation::memory {

enum class ResourceKind : std::uint8_t { Buffer = 0, Texture = 1 };

struct LedgerEntry {
    std::optional<std::uint64_t> owner;
    std::string label;
    std::string caller;  // always the creating source location
    std::optional<std::string> group;
    std::uint64_t bytes = 0;
    bool host_visible = false;
    ResourceKind kind = ResourceKind::Buffer;
};

// "path:line" of a source location: the path relative to the project root
// when it lies inside it, with forward slashes; the column is not used.
std::string caller_label(const std::source_location& location);
// A source path as the compiler recorded it, named from the repository's
// root ("src/foundation/memory/ledger.cpp"); paths outside the repository stay as given.
std::string repository_path(std::string path);

// The booking of one allocation. Not copyable: exactly one handle owns each
// booking, and dropping it releases the booking in the ledger and the
// registry once.
class ResourceHandle {
public:
    ResourceHandle(ResourceHandle&& other) noexcept;
    ResourceHandle& operator=(ResourceHandle&& other) noexcept;
    ResourceHandle(const ResourceHandle&) = delete;
    ResourceHandle& operator=(const ResourceHandle&) = delete;
    ~ResourceHandle();

    ResourceKind kind() const noexcept { return kind_; }
    bool host_visible() const noexcept { return host_visible_; }
    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t id() const noexcept { return id_; }

private:
    friend Result<ResourceHandle> register_buffer_with_ledger(std::uint64_t, bool, std::string, std::string);
    friend ResourceHandle register_texture_with_ledger(std::uint64_t, std::string, std::string);
    ResourceHandle(ResourceKind kind, bool host_visible, std::uint64_t size, std::uint64_t id) noexcept
        : kind_(kind), host_visible_(host_visible), size_(size), id_(id) {}
    void release() noexcept;

    ResourceKind kind_;
    bool host_visible_;
    std::uint64_t size_;
    std::uint64_t id_;  // 0 once moved from: ledger ids start at 1
};

class OwnerCaptureGuard;

// Live and peak bytes of the ledger's own books, by visibility.
struct LedgerTotals {
    std::uint64_t live_host_visible_bytes = 0;
    std::uint64_t live_device_local_bytes = 0;
    std::uint64_t peak_host_visible_bytes = 0;
    std::uint64_t peak_device_local_bytes = 0;
    std::uint64_t peak_total_bytes = 0;
};

class AllocationLedger {
public:
    // The one ledger of the process, created on first use, never reset.
    static AllocationLedger& global();

    // A separate ledger (tests). Its entries are not in the registry.
    AllocationLedger() = default;
    AllocationLedger(const AllocationLedger&) = delete;
    AllocationLedger& operator=(const AllocationLedger&) = delete;

    // Books an entry under the calling thread's active owner and group and
    // returns its id.
    std::uint64_t insert(std::string label, std::uint64_t bytes, bool host_visible, ResourceKind kind,
                         std::string caller);
    // Takes an entry out; an id not in the table is ignored.
    void remove(std::uint64_t id);

    std::optional<LedgerEntry> entry(std::uint64_t id) const;
    LedgerTotals totals() const noexcept;
    // The five labels holding the most live bytes: "a=8192, b=1024", or
    // "(none)" with nothing alive.
    std::string top_consumers_string() const;

    // The calling thread's capture: it counts the bookings made on this
    // thread (and on threads that joined it, see LedgerCaptureJoin) and
    // the releases, on any thread, of what it counted. Each thread has its
    // own, so concurrent renders each see only their own allocations.
    // Beginning again on the same thread discards the open capture;
    // finishing or aborting on a thread that began none gives the empty
    // report and leaves other threads' captures alone.
    void begin_capture(std::optional<std::uint64_t> owner);
    void extend_capture(std::optional<std::uint64_t> owner);
    LedgerReport finish_capture();
    void abort_capture();

    // Per-owner captures; at most one per owner, beginning again restarts it.
    [[nodiscard]] OwnerCaptureGuard begin_owner_capture(std::uint64_t owner);
    LedgerReport finish_owner_capture(std::uint64_t owner);
    void discard_owner_capture(std::uint64_t owner);

    // All zero with an empty map when the pair never booked anything.
    OwnerGroupReport owner_group_report(std::uint64_t owner, std::string_view group) const;

private:
    // Builds a capture pre-counting the owner's live entries (entry lock held).
    LedgerCapture new_capture(std::optional<std::uint64_t> owner) const;
    // The id of the capture the calling thread books into on this ledger
    // (0 for none); with `owned_only`, only one the thread began itself.
    std::uint64_t thread_capture_id(bool owned_only) const noexcept;
    // Takes the calling thread's own capture out of the table.
    std::optional<LedgerCapture> take_thread_capture();

    struct OwnerGroupState {
        std::uint64_t host_visible_bytes = 0;
        std::uint64_t device_local_bytes = 0;
        std::uint64_t peak_bytes = 0;
        std::map<std::string, std::uint64_t> bytes_per_label;
    };

    // Lock order: entries_mutex_ first, then at most one of the other three.
    mutable std::mutex entries_mutex_;
    std::unordered_map<std::uint64_t, LedgerEntry> entries_;
    std::atomic<std::uint64_t> next_id_{1};
    std::atomic<std::uint64_t> live_host_visible_{0};
    std::atomic<std::uint64_t> live_device_local_{0};
    std::atomic<std::uint64_t> peak_host_visible_{0};
    std::atomic<std::uint64_t> peak_device_local_{0};
    std::atomic<std::uint64_t> peak_total_{0};

    // The open captures of all threads, by capture id.
    std::mutex capture_mutex_;
    std::map<std::uint64_t, LedgerCapture> captures_;
    std::mutex owner_capture_mutex_;
    std::map<std::uint64_t, LedgerCapture> owner_captures_;
    mutable std::mutex groups_mutex_;
    std::map<std::pair<std::uint64_t, std::string>, OwnerGroupState> groups_;
};

// Finishes (with a report) or, when dropped while active, discards the
// capture of its owner.
class OwnerCaptureGuard {
public:
    OwnerCaptureGuard(OwnerCaptureGuard&& other) noexcept;
    OwnerCaptureGuard& operator=(OwnerCaptureGuard&&) = delete;
    OwnerCaptureGuard(const OwnerCaptureGuard&) = delete;
    OwnerCaptureGuard& operator=(const OwnerCaptureGuard&) = delete;
    ~OwnerCaptureGuard();

    LedgerReport finish();

private:
    friend class AllocationLedger;
    friend void begin_owner_ledger_capture(std::uint64_t owner);
    OwnerCaptureGuard(AllocationLedger& ledger, std::uint64_t owner) noexcept : ledger_(&ledger), owner_(owner) {}

    AllocationLedger* ledger_;
    std::uint64_t owner_;
    bool active_ = true;
};

// Booking steps shared by the tracked creators. A buffer booking passes the
// host-visible budget first and is refused with the registry's Budget error
// (nothing booked); a texture booking is never refused.
Result<ResourceHandle> register_buffer_with_ledger(std::uint64_t size, bool host_visible, std::string label,
                                                         std::string caller);
ResourceHandle register_texture_with_ledger(std::uint64_t size, std::string label, std::string caller);

// Books host memory (a table before upload, a payload) against the budget,
// kind Buffer, without any GPU object; keep the handle while the memory lives.
Result<ResourceHandle> tracked_host_allocation(
    std::uint64_t size, std::string label, std::source_location location = std::source_location::current());

// The process ledger's top consumers (see AllocationLedger).
std::string ledger_top_consumers_string();

// The calling thread's capture on the process ledger.
void begin_ledger_capture(std::optional<std::uint64_t> owner = std::nullopt);
// Counts the owner's live allocations in the open capture, if one is open.
void extend_ledger_capture(std::optional<std::uint64_t> owner);
LedgerReport finish_ledger_capture();
void abort_ledger_capture();

// Per-owner captures of the process ledger; the guardless form stays open
// until finished.
[[nodiscard]] OwnerCaptureGuard begin_owner_capture(std::uint64_t owner);
void begin_owner_ledger_capture(std::uint64_t owner);
LedgerReport finish_owner_ledger_capture(std::uint64_t owner);

// The owner's books under the terrain height streaming group.
OwnerGroupReport owner_group_report(std::uint64_t owner);

}  // namespace qv::foundation::memory
