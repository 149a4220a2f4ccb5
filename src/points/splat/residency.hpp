// The residency slots of one fused scene: which page sits in which slot of
// the pool of its kind, and which slot a newly decoded page takes. Host
// bookkeeping only; the GPU side uploads what this decides.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "points/splat/page_source.hpp"

namespace qv::points::splat {

inline constexpr std::uint32_t kPageNotResident = 0xFFFFFFFFu;

// One pool of slots of a single page kind.
struct SlotPool {
    std::vector<std::uint32_t> slot_page;  // kPageNotResident when free
    std::vector<std::uint64_t> last_used;  // frame stamp, 0 at start

    explicit SlotPool(std::uint32_t slots) : slot_page(slots, kPageNotResident), last_used(slots, 0) {}
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(slot_page.size()); }
};

// Where an admitted page goes.
struct SlotChoice {
    std::uint32_t slot = 0;
    // The page that held the slot and is no longer resident.
    std::optional<std::uint32_t> evicted;
    // The page was resident already and keeps its slot.
    bool already_resident = false;
};

class Residency {
public:
    // One kind per global page; every page starts not resident.
    Residency(std::vector<PageKind> page_kinds, std::uint32_t splat_slots, std::uint32_t point_slots);

    std::uint32_t page_count() const noexcept { return static_cast<std::uint32_t>(page_kinds_.size()); }
    PageKind kind(std::uint32_t page) const { return page_kinds_.at(page); }
    // The page's slot within the pool of its kind, or kPageNotResident.
    std::uint32_t slot(std::uint32_t page) const { return page_slot_.at(page); }
    bool resident(std::uint32_t page) const { return slot(page) != kPageNotResident; }
    const SlotPool& pool(PageKind kind) const noexcept { return pools_[index_of(kind)]; }

    // A frame of stamp `tick` used the page: its slot is pinned for that
    // tick. Pages that are not resident are left alone.
    void touch(std::uint32_t page, std::uint64_t tick);

    // Places a decoded page: it keeps its slot when resident; otherwise it
    // takes the first free slot of its pool, else the unpinned slot used
    // longest ago (lowest index on equal stamps). Nothing when every slot is
    // pinned or the pool has none: the page is deferred and stays out.
    std::optional<SlotChoice> admit(std::uint32_t page, std::uint64_t tick);

    std::uint64_t loads() const noexcept { return loads_; }
    std::uint64_t evictions() const noexcept { return evictions_; }
    std::uint64_t deferred_pages() const noexcept { return deferred_pages_; }
    std::uint32_t resident_pages() const noexcept { return resident_pages_; }
    std::uint32_t peak_resident_pages() const noexcept { return peak_resident_pages_; }

private:
    static std::size_t index_of(PageKind kind) noexcept { return kind == PageKind::Point ? 1 : 0; }

    std::vector<PageKind> page_kinds_;
    std::vector<std::uint32_t> page_slot_;
    SlotPool pools_[2];
    std::uint64_t loads_ = 0;
    std::uint64_t evictions_ = 0;
    std::uint64_t deferred_pages_ = 0;
    std::uint32_t resident_pages_ = 0;
    std::uint32_t peak_resident_pages_ = 0;
};

}  // namespace qv::points::splat
