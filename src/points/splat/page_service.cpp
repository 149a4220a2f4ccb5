/*
 * Closes the loop between a traced frame and the page slots: it reads the table the kernel filled,
 * turns misses into load jobs, moves decoded pages into slots and writes the table back. table_ is
 * the host copy that admissions edit, and dirty_ records that the device has yet to receive it.
 * Each result passes from service through take_result to admit, where the slot is chosen. The
 * paging policy decides whether service waits for all outstanding loads or leaves unfinished ones
 * to a later call.
 */
#include "points/splat/page_service.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace qv::points::splat {
namespace {

std::vector<PageKind> service_page_kinds(const FusedScene& scene) {
    std::vector<PageKind> kinds;
    kinds.reserve(scene.metas().size());
    for (const PageMeta& meta : scene.metas()) kinds.push_back(meta.kind);
    return kinds;
}

}  // namespace

// Both limits are inclusive. A capacity of 5 gives a node budget of 6, so a page of 5 primitives
// and 6 nodes passes and one of 7 nodes is refused.
std::optional<Error> slot_capacity_refusal(const DecodedPage& page, std::uint32_t node_budget,
                                           std::uint32_t page_capacity) {
    if (page.nodes.size() <= node_budget && page.count <= page_capacity) return std::nullopt;
    return Error::render("page " + std::to_string(page.page_id) + " decoded to " + std::to_string(page.nodes.size()) +
                         " nodes / " + std::to_string(page.count) + " primitives, beyond the slot capacity");
}

// The index is copied and the limits are read once, so later calls to service do not need the
// scene passed in again.
PageService::PageService(const FusedScene& scene, std::unique_ptr<PageLoader> loader)
    : index_(scene.index()),
      residency_(service_page_kinds(scene), scene.params().splat_slots, scene.params().point_slots),
      table_(scene.page_count()),
      loader_(std::move(loader)),
      node_budget_(slot_node_budget(scene.params().page_capacity)),
      page_capacity_(scene.params().page_capacity),
      progressive_(scene.params().paging_policy == PagingPolicy::Progressive) {}

// Nothing is written to a device here; the table first reaches one through publish_table or
// service.
Result<std::unique_ptr<PageService>> PageService::start(const FusedScene& scene, foundation::memory::AllocationOwner owner) {
    const FusionParams& params = scene.params();
    auto loader = PageLoader::start(scene.sources(), params.lidar_surfels, params.loader_threads, owner,
                                    params.lidar_radius);
    if (!loader) return unexpected(std::move(loader).error());
    return std::unique_ptr<PageService>(new PageService(scene, std::move(loader).value()));
}

Result<void> PageService::publish_table(PageTableDevice& device) {
    // The counters are cleared before the upload because the write replaces the whole table, and
    // stale counts would otherwise reach the next frame.
    table_.clear_gpu_words();
    if (auto written = device.write_table(table_.words()); !written) return written;
    // Reached only after a successful write, so a failed one leaves a pending table marked as
    // pending.
    dirty_ = false;
    return {};
}

Result<ServiceReport> PageService::service(PageTableDevice& device, std::uint64_t tick) {
    ++services_;
    ServiceReport report;
    // Most frames miss nothing: only the header comes back for them.
    auto header = device.read_table(kPageTableHeaderBytes);
    if (!header) return unexpected(std::move(header).error());
    const std::uint32_t misses = header.value()[kPageTableMissWord];
    miss_events_ += misses;
    report.misses = misses;
    if (misses != 0) {
        auto whole = device.read_table(table_.bytes());
        if (!whole) return unexpected(std::move(whole).error());
        // This must come before any admission below: pages the frame touched have to carry this
        // tick before a slot is chosen for a new page under the same tick.
        refresh_touched_pages(whole.value(), residency_, tick);
        const auto requests = pending_page_requests(whole.value(), residency_, in_flight_pages_);
        report.requested = static_cast<std::uint32_t>(requests.size());
        for (const PageRequest& request : requests) {
            // request.page is the scene-wide id, and index_ translates it for the loader. If entry
            // 7 names page 2 of source 1, the job is {1, 2, 7}; the 7 comes back with the result
            // and identifies the page.
            const ScenePageRef& ref = index_[request.page];
            loader_->send(LoadJob{ref.source, ref.page, request.page});
            // Under the progressive policy an entry can outlast this call; it stays until
            // take_result sees the page.
            in_flight_pages_.push_back(request.page);
        }
        // The kernel's counters must be cleared even when nothing was sent.
        dirty_ = true;
    }
    // The touched flags must speak for the next frame alone: a frame that
    // missed nothing still set them for the pages it visited, and left
    // standing they would pin those pages at the next miss. So the table is
    // published (its flags cleared) after every frame, missing or not.
    dirty_ = true;
    if (progressive_) {
        // Stops at the first empty look at the queue. Pages still decoding remain in flight and
        // are picked up by a later call.
        while (auto result = loader_->try_take()) {
            if (auto taken = take_result(device, std::move(*result), tick, report); !taken)
                return unexpected(std::move(taken).error());
        }
    } else {
        // Ends because every job posts exactly one result, even a job whose
        // source faulted.
        while (auto result = loader_->take()) {
            if (auto taken = take_result(device, std::move(*result), tick, report); !taken)
                return unexpected(std::move(taken).error());
        }
        // Tested only after the loop has drained every load, so the error gives the full number of
        // deferred pages and leaves none in flight.
        if (report.deferred != 0) {
            return unexpected(Error::budget(
                "fused scene working set does not fit the residency pool: " + std::to_string(report.deferred) +
                " page(s) needed by the current frame could not be admitted (" +
                std::to_string(residency_.pool(PageKind::Splat).size()) + " splat slots, " +
                std::to_string(residency_.pool(PageKind::Point).size()) +
                " point slots, all pinned); raise the pool or use the progressive policy"));
        }
    }
    if (dirty_) {
        if (auto published = publish_table(device); !published) return unexpected(std::move(published).error());
    }
    return report;
}

Result<void> PageService::take_result(PageTableDevice& device, PageLoadResult result, std::uint64_t tick,
                                      ServiceReport& report) {
    // Removed before the outcome is examined, so a failed load does not leave its page listed as
    // in flight.
    std::erase(in_flight_pages_, result.page_id);
    if (!result.outcome) return unexpected(std::move(result.outcome).error());
    return admit(device, std::move(result.outcome).value(), tick, report);
}

Result<void> PageService::admit(PageTableDevice& device, DecodedPage page, std::uint64_t tick,
                                ServiceReport& report) {
    // Checked before residency is asked for a slot, so an oversized page cannot push out a
    // resident one.
    if (auto refusal = slot_capacity_refusal(page, node_budget_, page_capacity_)) return unexpected(std::move(*refusal));
    const auto choice = residency_.admit(page.page_id, tick);
    // Finding no slot is not an error at this level: the decoded page is dropped and counted, and
    // service fails on the count only under the exact policy.
    if (!choice) {
        ++report.deferred;
        return {};
    }
    // The evicted page leaves the table before the new one enters it, so no
    // published table lists two pages in one slot.
    if (choice->evicted) table_.set_slot(*choice->evicted, kPageNotResident);
    // The upload precedes the table entry, so the table never points at a slot whose records were
    // not written. On failure the new page stays unlisted.
    if (auto uploaded = device.upload_page(page, choice->slot); !uploaded) return uploaded;
    table_.set_slot(page.page_id, choice->slot);
    dirty_ = true;
    ++report.admitted;
    return {};
}

// Combines this object's own counters with those of the residency; pool_bytes and index_bytes keep
// their zero defaults.
PagingStats PageService::stats() const noexcept {
    PagingStats stats;
    stats.miss_events = miss_events_;
    stats.services = services_;
    stats.loads = residency_.loads();
    stats.evictions = residency_.evictions();
    stats.peak_resident_pages = residency_.peak_resident_pages();
    stats.resident_pages = residency_.resident_pages();
    stats.deferred_pages = residency_.deferred_pages();
    return stats;
}

}  // namespace qv::points::splat
