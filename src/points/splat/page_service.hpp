// Servicing the pages a fused frame missed: read the page table the kernel
// filled, send load jobs by demand, admit decoded pages into residency
// slots and republish the table. The GPU is reached only through
// `PageTableDevice`, so the policy runs and is tested on the host alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/memory/owners.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/page_decode.hpp"
#include "points/splat/page_loader.hpp"
#include "points/splat/page_table.hpp"
#include "points/splat/residency.hpp"

namespace qv::points::splat {

// The node budget of one page tree in one slot: the capacity rounded up to
// even, at least 1.
constexpr std::uint32_t slot_node_budget(std::uint32_t page_capacity) noexcept {
    const std::uint64_t even = (std::uint64_t{page_capacity} + 1) / 2 * 2;
    return even == 0 ? 1u : static_cast<std::uint32_t>(even);
}

// The Render error of a decoded page whose tree or primitives overflow one
// slot (`node_budget` nodes, `page_capacity` primitives), or nothing.
std::optional<Error> slot_capacity_refusal(const DecodedPage& page, std::uint32_t node_budget,
                                           std::uint32_t page_capacity);

// What servicing needs of the GPU page table and slot buffers.
class PageTableDevice {
public:
    virtual ~PageTableDevice() = default;
    // The first `bytes` bytes of the GPU table (a multiple of 4, not 0).
    virtual Result<std::vector<std::uint32_t>> read_table(std::uint64_t bytes) = 0;
    // Replaces the whole GPU table.
    virtual Result<void> write_table(std::span<const std::uint32_t> words) = 0;
    // Writes the page's tree and records into slot `slot` of its kind.
    virtual Result<void> upload_page(const DecodedPage& page, std::uint32_t slot) = 0;
};

struct ServiceReport {
    std::uint32_t misses = 0;     // the miss counter read
    std::uint32_t requested = 0;  // load jobs sent
    std::uint32_t admitted = 0;   // pages written into a slot
    std::uint32_t deferred = 0;   // decoded pages that found no slot
};

struct PagingStats {
    std::uint64_t miss_events = 0;
    std::uint64_t services = 0;
    std::uint64_t loads = 0;
    std::uint64_t evictions = 0;
    std::uint32_t peak_resident_pages = 0;
    std::uint32_t resident_pages = 0;
    std::uint64_t deferred_pages = 0;
    std::uint64_t pool_bytes = 0;
    std::uint64_t index_bytes = 0;
};

class PageService {
public:
    // Starts the scene's page loader under `owner`; every page starts out
    // of its slots.
    static Result<std::unique_ptr<PageService>> start(const FusedScene& scene, foundation::memory::AllocationOwner owner);

    // One call after each traced frame of stamp `tick`. Exact waits for
    // every outstanding load and fails when pages of this frame found no
    // slot; Progressive takes only the results already waiting.
    Result<ServiceReport> service(PageTableDevice& device, std::uint64_t tick);
    // Clears the kernel's counters in the host copy and uploads it whole.
    Result<void> publish_table(PageTableDevice& device);

    const PageTableCopy& table() const noexcept { return table_; }
    const Residency& residency() const noexcept { return residency_; }
    const std::vector<std::uint32_t>& in_flight_pages() const noexcept { return in_flight_pages_; }
    const PageLoader& loader() const noexcept { return *loader_; }
    PagingStats stats() const noexcept;

private:
    PageService(const FusedScene& scene, std::unique_ptr<PageLoader> loader);
    Result<void> admit(PageTableDevice& device, DecodedPage page, std::uint64_t tick, ServiceReport& report);
    Result<void> take_result(PageTableDevice& device, PageLoadResult result, std::uint64_t tick,
                             ServiceReport& report);

    std::vector<ScenePageRef> index_;
    Residency residency_;
    PageTableCopy table_;
    std::unique_ptr<PageLoader> loader_;
    std::vector<std::uint32_t> in_flight_pages_;
    std::uint32_t node_budget_ = 1;
    std::uint32_t page_capacity_ = 0;
    bool progressive_ = false;
    bool dirty_ = false;
    std::uint64_t miss_events_ = 0;
    std::uint64_t services_ = 0;
};

}  // namespace qv::points::splat
