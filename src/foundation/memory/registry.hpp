// The process-wide memory counters and the host-visible budget. Every buffer
// booking passes the budget check here; diagnostics report these counters.
// Textures and device-local buffers are counted but never refused.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::foundation::memory {

// 512 MiB; the budget texts name it literally.
inline constexpr std::uint64_t kHostVisibleLimitBytes = 536870912;

enum class BudgetPolicy : std::uint8_t { Enforce = 0, Warn = 1 };

// "enforce" or "warn".
std::string_view policy_name(BudgetPolicy policy) noexcept;
// Exact, case-sensitive; nothing for any other text.
std::optional<BudgetPolicy> parse_policy(std::string_view text) noexcept;
// The same for a caller's choice: another text is refused with "Unknown
// memory budget policy \"x\"; expected 'enforce' or 'warn'".
Result<BudgetPolicy> policy_argument(std::string_view text);

// Texture families whose resident terrain tiles the registry publishes.
enum class ResidentFamily : std::uint8_t { Albedo = 0, Normal = 1, Mask = 2, Height = 3 };
inline constexpr std::size_t kResidentFamilyCount = 4;
inline constexpr std::array<ResidentFamily, kResidentFamilyCount> kResidentFamilies{
    ResidentFamily::Albedo, ResidentFamily::Normal, ResidentFamily::Mask, ResidentFamily::Height};

// "albedo", "normal", "mask", "height".
std::string_view family_name(ResidentFamily family) noexcept;

struct ResidentCount {
    std::uint32_t tiles = 0;
    std::uint64_t bytes = 0;
    bool operator==(const ResidentCount&) const = default;
};

// A snapshot of the counters, each read on its own: not atomic as a whole.
struct MemoryMetrics {
    std::uint32_t buffer_count = 0;
    std::uint32_t texture_count = 0;
    std::uint64_t buffer_bytes = 0;
    std::uint64_t texture_bytes = 0;
    std::uint64_t host_visible_bytes = 0;
    std::uint64_t total_bytes = 0;  // buffer_bytes + texture_bytes
    std::uint64_t peak_host_visible_bytes = 0;
    std::uint64_t peak_total_bytes = 0;
    std::uint64_t limit_bytes = 0;
    bool within_budget = true;
    double utilization_ratio = 0.0;
    std::uint32_t resident_tiles = 0;
    std::uint64_t resident_tile_bytes = 0;
    std::array<ResidentCount, kResidentFamilyCount> resident_by_family{};  // indexed by ResidentFamily
    std::uint64_t staging_bytes_in_flight = 0;
    std::uint32_t staging_ring_count = 0;
    std::uint64_t staging_buffer_size = 0;
    std::uint64_t staging_buffer_stalls = 0;
    BudgetPolicy budget_policy = BudgetPolicy::Enforce;
};

class ResourceRegistry {
public:
    // The one registry of the process, created on first use, never reset.
    static ResourceRegistry& global();

    // A separate registry (tests); its refusal texts still quote the process
    // ledger's top consumers.
    ResourceRegistry() = default;
    ResourceRegistry(const ResourceRegistry&) = delete;
    ResourceRegistry& operator=(const ResourceRegistry&) = delete;

    // Books a buffer (or host allocation). A host-visible booking that would
    // pass the limit is refused under Enforce, booked with a warning under
    // Warn; one that would overflow the total is refused under either, as a
    // Budget error. A large host-visible booking beyond what the process can
    // still obtain (see host_headroom.hpp) is refused under either policy as
    // an Io error of ENOMEM. A refusal changes no counter.
    Result<void> track_buffer_allocation_labeled(std::uint64_t size, bool host_visible,
                                                       std::string_view label);
    void free_buffer_allocation(std::uint64_t size, bool host_visible);
    void track_texture_allocation(std::uint64_t size);
    void free_texture_allocation(std::uint64_t size);

    MemoryMetrics get_metrics() const;

    BudgetPolicy policy() const noexcept;
    void set_policy(BudgetPolicy policy) noexcept;
    std::uint64_t limit_bytes() const noexcept { return kHostVisibleLimitBytes; }

    // Preflights that book nothing; a refusal is a Budget error whose message
    // is the refusal text. Under Warn they log and succeed.
    Result<void> check_budget(std::uint64_t requested) const;
    Result<void> check_labeled_budget(std::string_view label, std::uint64_t requested) const;

    // Resident terrain data, per owner (a streaming or virtual-texturing
    // runtime) and family; the totals are sums over all owners.
    std::uint64_t next_resident_owner_id() noexcept;
    void set_resident_family_for_owner(std::uint64_t owner, ResidentFamily family, std::uint32_t tiles,
                                       std::uint64_t bytes);
    void clear_resident_owner(std::uint64_t owner);

    // Published by the staging ring; last writer wins.
    void set_staging_stats(std::uint64_t bytes_in_flight, std::uint32_t ring_count, std::uint64_t buffer_size,
                           std::uint64_t stalls) noexcept;

private:
    void recompute_resident_totals();  // resident lock held
    std::string refusal_text(std::string_view label, std::uint64_t size, std::uint64_t current) const;
    void raise_peak_total() noexcept;

    std::atomic<std::uint32_t> buffer_count_{0};
    std::atomic<std::uint32_t> texture_count_{0};
    std::atomic<std::uint64_t> buffer_bytes_{0};
    std::atomic<std::uint64_t> texture_bytes_{0};
    std::atomic<std::uint64_t> host_visible_bytes_{0};
    std::atomic<std::uint64_t> peak_host_visible_bytes_{0};
    std::atomic<std::uint64_t> peak_total_bytes_{0};
    std::atomic<BudgetPolicy> policy_{BudgetPolicy::Enforce};

    std::mutex resident_mutex_;
    std::map<std::uint64_t, std::array<ResidentCount, kResidentFamilyCount>> resident_;
    // Written under resident_mutex_, read without it, each value by itself.
    std::array<std::atomic<std::uint32_t>, kResidentFamilyCount> resident_tiles_by_family_{};
    std::array<std::atomic<std::uint64_t>, kResidentFamilyCount> resident_bytes_by_family_{};
    std::atomic<std::uint32_t> resident_tiles_{0};
    std::atomic<std::uint64_t> resident_tile_bytes_{0};
    std::atomic<std::uint64_t> next_resident_owner_{1};

    std::atomic<std::uint64_t> staging_bytes_in_flight_{0};
    std::atomic<std::uint32_t> staging_ring_count_{0};
    std::atomic<std::uint64_t> staging_buffer_size_{0};
    std::atomic<std::uint64_t> staging_buffer_stalls_{0};
};

}  // namespace qv::foundation::memory
