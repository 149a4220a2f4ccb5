/*
 * Hands out owner ids from one atomic counter and keeps the active owner and group in thread-local
 * variables, which a guard swaps in when built and puts back when dropped.
 */
#include "foundation/memory/owners.hpp"

#include <atomic>
#include <utility>

namespace qv::foundation::memory {
namespace {

std::atomic<std::uint64_t> next_owner_id{1};
thread_local std::optional<std::uint64_t> active_owner;
thread_local std::optional<std::string> active_group;

}  // namespace

AllocationOwner::AllocationOwner() : id_(next_owner_id.fetch_add(1)) {}

AllocationOwnerGuard AllocationOwner::activate() const { return AllocationOwnerGuard(id_, std::nullopt); }

AllocationOwnerGuard AllocationOwner::activate_group(std::string group) const {
    return AllocationOwnerGuard(id_, std::move(group));
}

// The group is replaced even when none is given: activating owner 2 inside owner 1's group leaves
// no group until the inner guard drops.
AllocationOwnerGuard::AllocationOwnerGuard(std::uint64_t owner, std::optional<std::string> group)
    : previous_owner_(std::exchange(active_owner, owner)),
      previous_group_(std::exchange(active_group, std::move(group))) {}

AllocationOwnerGuard::~AllocationOwnerGuard() {
    active_owner = previous_owner_;
    active_group = std::move(previous_group_);
}

std::optional<std::uint64_t> active_allocation_owner() noexcept { return active_owner; }

std::optional<std::string> active_allocation_group() { return active_group; }

}  // namespace qv::foundation::memory
