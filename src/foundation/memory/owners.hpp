// Allocation owners: a component activates its owner (and optionally a group)
// on its thread while it creates resources, and every booking made on that
// thread meanwhile is booked to them. Other threads are not affected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::foundation::memory {

// The one group the engine books under: terrain height streaming.
inline constexpr std::string_view kHeightStreamingGroup = "ridev.height";

class AllocationOwnerGuard;

class AllocationOwner {
public:
    // Takes the next process-wide id (1, 2, 3, ...; never reused).
    AllocationOwner();

    std::uint64_t id() const noexcept { return id_; }

    // Makes this owner active on the calling thread with no group, or with
    // the given group, until the guard is dropped.
    [[nodiscard]] AllocationOwnerGuard activate() const;
    [[nodiscard]] AllocationOwnerGuard activate_group(std::string group) const;

private:
    std::uint64_t id_;
};

// Restores the owner and group that were active before its activation.
// Guards nest and must be dropped in reverse order on the thread that made
// them, which is why they can be neither copied nor moved.
class AllocationOwnerGuard {
public:
    AllocationOwnerGuard(const AllocationOwnerGuard&) = delete;
    AllocationOwnerGuard& operator=(const AllocationOwnerGuard&) = delete;
    ~AllocationOwnerGuard();

private:
    friend class AllocationOwner;
    AllocationOwnerGuard(std::uint64_t owner, std::optional<std::string> group);

    std::optional<std::uint64_t> previous_owner_;
    std::optional<std::string> previous_group_;
};

// The calling thread's active owner and group.
std::optional<std::uint64_t> active_allocation_owner() noexcept;
std::optional<std::string> active_allocation_group();

}  // namespace qv::foundation::memory
