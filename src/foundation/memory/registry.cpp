/*
 * Counts buffer, texture and host-visible bytes and decides whether a host-visible booking may
 * pass. Such a booking goes through the limit test, then the check of obtainable memory, and only
 * then changes the counters; the free methods take it back out. Booking counters are atomics used
 * without a lock. The per-owner tile table sits behind a mutex and is summed into atomics after
 * each change, so get_metrics can read everything without locking. The stored policy decides
 * whether passing the limit is an error or a logged warning.
 */
#include "foundation/memory/registry.hpp"

#include <cerrno>
#include <limits>

#include "foundation/memory/host_headroom.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/saturating.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/log.hpp"

namespace qv::foundation::memory {
namespace {

constexpr std::string_view kRegistryTarget = "quarvex::core::memory_tracker::registry";
constexpr std::string_view kReportingTarget = "quarvex::core::memory_tracker::reporting";

// The builtin reports an overflow instead of wrapping, so 4294967290 + 10 gives 4294967295 and not
// 4.
std::uint32_t saturating_add32(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint32_t>::max() : sum;
}

// Counts stop at zero like the byte counters: a release is never allowed to
// wrap a counter around.
void decrement_floored(std::atomic<std::uint32_t>& counter) noexcept {
    subtract_floored(counter, std::uint32_t{1});
}

// The verb tells the two uses apart: "exceeds" for a booking already counted, "would exceed" for a
// check that books nothing. In both, current is the count without the request.
std::string exceeds_warning(std::string_view label, std::uint64_t size, std::uint64_t current,
                            std::string_view verb) {
    return "Memory budget exceeded: allocation '" + std::string(label) + "' requesting " + std::to_string(size) +
           " bytes " + std::string(verb) + " the 512 MiB host-visible limit (current: " + std::to_string(current) +
           " bytes)";
}

// A large booking must fit in what the process can still obtain, whatever
// the policy: past it the allocation it stands for fails, and the work
// leading up to that failure may take minutes.
Result<void> check_obtainable(std::string_view label, std::uint64_t size) {
    // Small requests return before the system is asked. An unknown amount lets the request pass,
    // and so does a size equal to it. The failure is an ENOMEM error rather than a Budget one, so
    // callers can tell the two refusals apart.
    if (size < kHeadroomCheckBytes) return {};
    const auto obtainable = obtainable_host_bytes();
    if (!obtainable || size <= *obtainable) return {};
    return unexpected(Error::from_os(ENOMEM, "allocation '" + std::string(label) + "' requesting " +
                                                 std::to_string(size) + " bytes exceeds the " +
                                                 std::to_string(*obtainable) +
                                                 " bytes this process can still obtain"));
}

}  // namespace

std::string_view policy_name(BudgetPolicy policy) noexcept {
    // parse_policy accepts exactly these two words, so a name changed here must change there too.
    return policy == BudgetPolicy::Warn ? "warn" : "enforce";
}

Result<BudgetPolicy> policy_argument(std::string_view text) {
    if (const auto policy = parse_policy(text)) return *policy;
    return unexpected(Error::invalid_argument("Unknown memory budget policy " + foundation::util::debug_quote(text) +
                                              "; expected 'enforce' or 'warn'"));
}

std::optional<BudgetPolicy> parse_policy(std::string_view text) noexcept {
    // The match is exact: "Warn" with a capital gives nullopt, which policy_argument turns into an
    // invalid-argument error.
    if (text == "enforce") return BudgetPolicy::Enforce;
    if (text == "warn") return BudgetPolicy::Warn;
    return std::nullopt;
}

std::string_view family_name(ResidentFamily family) noexcept {
    switch (family) {
        case ResidentFamily::Albedo: return "albedo";
        case ResidentFamily::Normal: return "normal";
        case ResidentFamily::Mask: return "mask";
        case ResidentFamily::Height: return "height";
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast.
    return "albedo";
}

ResourceRegistry& ResourceRegistry::global() {
    // Never destroyed: tracked objects held in static cells release their
    // bookings during process exit, after ordinary statics may be gone.
    static ResourceRegistry* registry = new ResourceRegistry();
    return *registry;
}

std::string ResourceRegistry::refusal_text(std::string_view label, std::uint64_t size,
                                           std::uint64_t current) const {
    return "Memory budget exceeded: allocation '" + std::string(label) + "' requesting " + std::to_string(size) +
           " bytes would exceed the 512 MiB host-visible limit (current: " + std::to_string(current) +
           " bytes); top consumers: " + ledger_top_consumers_string();
}

// Must run after the caller has added its bytes, or the peak would miss the booking being made.
void ResourceRegistry::raise_peak_total() noexcept {
    raise_to(peak_total_bytes_, saturating_add(buffer_bytes_.load(std::memory_order_relaxed),
                                               texture_bytes_.load(std::memory_order_relaxed)));
}

Result<void> ResourceRegistry::track_buffer_allocation_labeled(std::uint64_t size, bool host_visible,
                                                                     std::string_view label) {
    if (host_visible) {
        std::uint64_t current = host_visible_bytes_.load(std::memory_order_relaxed);
        std::uint64_t next = 0;
        bool obtainable = false;
        for (;;) {
            // Refused under both policies, because a wrapped sum would look small: with current at
            // 100, a size of 2^64 - 50 would give 50 and pass the limit test.
            if (__builtin_add_overflow(current, size, &next)) {
                return unexpected(Error::budget(
                    "Memory budget exceeded: allocation '" + std::string(label) + "' requesting " +
                    std::to_string(size) + " bytes overflows aggregate host-visible accounting"));
            }
            // A sum exactly at the limit passes. Under Warn the loop goes on and the booking is
            // made.
            if (next > kHostVisibleLimitBytes && policy() == BudgetPolicy::Enforce)
                return unexpected(Error::budget(refusal_text(label, size, current)));
            // Once, and only for a booking the budget lets pass.
            if (!obtainable) {
                // The flag spares a retry of the loop from asking again. A failure returns here
                // before any counter has changed, so there is nothing to undo.
                QV_TRY(check_obtainable(label, size));
                obtainable = true;
            }
            // The test and the increase are one step, so concurrent bookings
            // cannot pass the limit together under Enforce.
            if (host_visible_bytes_.compare_exchange_weak(current, next, std::memory_order_relaxed)) break;
        }
        if (next > kHostVisibleLimitBytes) {
            foundation::util::log::record(foundation::util::log::Level::Warn, kRegistryTarget,
                        [&] { return exceeds_warning(label, size, current, "exceeds"); });
        }
        // Takes this booking's own sum instead of loading the counter again, since a release on
        // another thread may already have lowered it.
        raise_to(peak_host_visible_bytes_, next);
    }
    // Device-local buffers come straight here, without the limit, overflow or obtainable checks.
    // Every refusal returns earlier, so a refused booking leaves no count behind.
    buffer_count_.fetch_add(1, std::memory_order_relaxed);
    buffer_bytes_.fetch_add(size, std::memory_order_relaxed);
    raise_peak_total();
    return {};
}

// Size and visibility must be the ones booked. Passing false for a host-visible buffer would leave
// its bytes counted against the limit.
void ResourceRegistry::free_buffer_allocation(std::uint64_t size, bool host_visible) {
    decrement_floored(buffer_count_);
    subtract_floored(buffer_bytes_, size);
    if (host_visible) subtract_floored(host_visible_bytes_, size);
}

// Textures never touch the host-visible counter, so no limit applies and there is no error to
// return.
void ResourceRegistry::track_texture_allocation(std::uint64_t size) {
    texture_count_.fetch_add(1, std::memory_order_relaxed);
    texture_bytes_.fetch_add(size, std::memory_order_relaxed);
    raise_peak_total();
}

void ResourceRegistry::free_texture_allocation(std::uint64_t size) {
    decrement_floored(texture_count_);
    subtract_floored(texture_bytes_, size);
}

// Each counter is loaded on its own, so bookings made meanwhile may show in some fields and not in
// others. The total is added from the two values just read, so it agrees with them.
MemoryMetrics ResourceRegistry::get_metrics() const {
    MemoryMetrics m;
    m.buffer_count = buffer_count_.load();
    m.texture_count = texture_count_.load();
    m.buffer_bytes = buffer_bytes_.load();
    m.texture_bytes = texture_bytes_.load();
    m.host_visible_bytes = host_visible_bytes_.load();
    m.total_bytes = saturating_add(m.buffer_bytes, m.texture_bytes);
    m.peak_host_visible_bytes = peak_host_visible_bytes_.load();
    m.peak_total_bytes = peak_total_bytes_.load();
    m.limit_bytes = kHostVisibleLimitBytes;
    // Under Warn the count can pass the limit; this is then false and the ratio goes above 1, for
    // example 1.25 at a quarter over.
    m.within_budget = m.host_visible_bytes <= m.limit_bytes;
    m.utilization_ratio = static_cast<double>(m.host_visible_bytes) / static_cast<double>(m.limit_bytes);
    m.resident_tiles = resident_tiles_.load();
    m.resident_tile_bytes = resident_tile_bytes_.load();
    for (std::size_t i = 0; i < kResidentFamilyCount; ++i)
        m.resident_by_family[i] = {resident_tiles_by_family_[i].load(), resident_bytes_by_family_[i].load()};
    m.staging_bytes_in_flight = staging_bytes_in_flight_.load();
    m.staging_ring_count = staging_ring_count_.load();
    m.staging_buffer_size = staging_buffer_size_.load();
    m.staging_buffer_stalls = staging_buffer_stalls_.load();
    m.budget_policy = policy();
    return m;
}

BudgetPolicy ResourceRegistry::policy() const noexcept { return policy_.load(std::memory_order_acquire); }

void ResourceRegistry::set_policy(BudgetPolicy policy) noexcept { policy_.store(policy, std::memory_order_release); }

// Only tests and reserves nothing: two threads can both pass here, and the booking itself tests
// again. The saturating sum keeps a huge request above the limit instead of wrapping below it.
Result<void> ResourceRegistry::check_budget(std::uint64_t requested) const {
    const std::uint64_t current = host_visible_bytes_.load();
    if (saturating_add(current, requested) <= kHostVisibleLimitBytes) return {};
    std::string text = "Memory budget exceeded: current " + std::to_string(current) + " bytes + requested " +
                       std::to_string(requested) + " bytes would exceed limit of " +
                       std::to_string(kHostVisibleLimitBytes) + " bytes";
    if (policy() == BudgetPolicy::Warn) {
        foundation::util::log::write(foundation::util::log::Level::Warn, kReportingTarget, text);
        return {};
    }
    return unexpected(Error::budget(text));
}

// Same test as check_budget, but the refusal names the allocation and the top consumers, in the
// same words as a refused booking.
Result<void> ResourceRegistry::check_labeled_budget(std::string_view label, std::uint64_t requested) const {
    const std::uint64_t current = host_visible_bytes_.load();
    if (saturating_add(current, requested) <= kHostVisibleLimitBytes) return {};
    if (policy() == BudgetPolicy::Warn) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kReportingTarget,
                    [&] { return exceeds_warning(label, requested, current, "would exceed"); });
        return {};
    }
    return unexpected(Error::budget(refusal_text(label, requested, current)));
}

// These ids come from a different counter than those of AllocationOwner, so an equal number does
// not mean the same owner.
std::uint64_t ResourceRegistry::next_resident_owner_id() noexcept { return next_resident_owner_.fetch_add(1); }

void ResourceRegistry::set_resident_family_for_owner(std::uint64_t owner, ResidentFamily family,
                                                     std::uint32_t tiles, std::uint64_t bytes) {
    std::lock_guard lock(resident_mutex_);
    auto& counts = resident_[owner];
    // Replaces the owner's earlier figures for this family and leaves its other families alone.
    // Callers pass the current totals, not a change: 10 tiles followed by 4 leaves 4.
    counts[static_cast<std::size_t>(family)] = {tiles, bytes};
    bool all_zero = true;
    for (const ResidentCount& c : counts) all_zero = all_zero && c == ResidentCount{};
    // Drops a row with nothing left, so the table holds only owners with resident tiles or bytes.
    // An owner with just 4 Albedo tiles loses its row when Albedo is set to zero. The counts
    // reference is dead after this.
    if (all_zero) resident_.erase(owner);
    recompute_resident_totals();
}

void ResourceRegistry::clear_resident_owner(std::uint64_t owner) {
    std::lock_guard lock(resident_mutex_);
    // An owner without a row is fine: nothing is erased and the totals come out the same.
    resident_.erase(owner);
    recompute_resident_totals();
}

// Both callers hold resident_mutex_, which the walk over the table needs. Summing everything
// again, rather than adding differences, lets a total that had stopped at its maximum become exact
// once the large entry is gone.
void ResourceRegistry::recompute_resident_totals() {
    std::array<ResidentCount, kResidentFamilyCount> totals{};
    for (const auto& [owner, counts] : resident_) {
        for (std::size_t i = 0; i < kResidentFamilyCount; ++i) {
            totals[i].tiles = saturating_add32(totals[i].tiles, counts[i].tiles);
            totals[i].bytes = saturating_add(totals[i].bytes, counts[i].bytes);
        }
    }
    std::uint32_t all_tiles = 0;
    std::uint64_t all_bytes = 0;
    for (std::size_t i = 0; i < kResidentFamilyCount; ++i) {
        // Stored one after another, so a reader without the lock may briefly see new figures for
        // one family beside old ones for the next.
        resident_tiles_by_family_[i].store(totals[i].tiles);
        resident_bytes_by_family_[i].store(totals[i].bytes);
        all_tiles = saturating_add32(all_tiles, totals[i].tiles);
        all_bytes = saturating_add(all_bytes, totals[i].bytes);
    }
    resident_tiles_.store(all_tiles);
    resident_tile_bytes_.store(all_bytes);
}

// Overwrites all four values, the stall count included, so the caller must pass running totals and
// not increments.
void ResourceRegistry::set_staging_stats(std::uint64_t bytes_in_flight, std::uint32_t ring_count,
                                         std::uint64_t buffer_size, std::uint64_t stalls) noexcept {
    staging_bytes_in_flight_.store(bytes_in_flight);
    staging_ring_count_.store(ring_count);
    staging_buffer_size_.store(buffer_size);
    staging_buffer_stalls_.store(stalls);
}

}  // namespace qv::foundation::memory
