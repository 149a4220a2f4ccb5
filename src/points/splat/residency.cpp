/*
 * Keeps two mappings in step, page to slot and slot to page, while pages compete for the fixed
 * slots of their kind's pool. Frame stamps decide what may be evicted, so a frame's resident pages
 * must be touched before admit runs with the same tick, or admit may evict one of them.
 */
#include "points/splat/residency.hpp"

#include <algorithm>
#include <utility>

namespace qv::points::splat {

Residency::Residency(std::vector<PageKind> page_kinds, std::uint32_t splat_slots, std::uint32_t point_slots)
    : page_kinds_(std::move(page_kinds)),
      page_slot_(page_kinds_.size(), kPageNotResident),
      pools_{SlotPool(splat_slots), SlotPool(point_slots)} {}

void Residency::touch(std::uint32_t page, std::uint64_t tick) {
    const std::uint32_t s = slot(page);
    if (s == kPageNotResident) return;
    std::uint64_t& stamp = pools_[index_of(kind(page))].last_used[s];
    // The maximum keeps a late call with an older tick from unpinning the slot.
    stamp = std::max(stamp, tick);
}

std::optional<SlotChoice> Residency::admit(std::uint32_t page, std::uint64_t tick) {
    SlotPool& pool = pools_[index_of(kind(page))];
    if (const std::uint32_t held = slot(page); held != kPageNotResident) {
        pool.last_used[held] = std::max(pool.last_used[held], tick);
        return SlotChoice{held, std::nullopt, true};
    }
    // A free slot wins over any eviction, wherever it sits; among the slots
    // the current frame did not use, the oldest stamp goes first.
    std::optional<std::uint32_t> chosen;
    bool free = false;
    for (std::uint32_t s = 0; s < pool.size(); ++s) {
        if (pool.slot_page[s] == kPageNotResident) {
            chosen = s;
            free = true;
            break;
        }
        // Both comparisons are strict. With stamps 5, 3, 3 and tick 5, slot 0 is pinned and slot 1
        // wins the tie.
        if (pool.last_used[s] < tick && (!chosen || pool.last_used[s] < pool.last_used[*chosen])) chosen = s;
    }
    if (!chosen) {
        ++deferred_pages_;
        return std::nullopt;
    }
    SlotChoice choice{*chosen, std::nullopt, false};
    if (free) {
        // Only a free slot raises the count; an eviction swaps one page for another.
        ++resident_pages_;
    } else {
        const std::uint32_t old = pool.slot_page[*chosen];
        page_slot_[old] = kPageNotResident;
        choice.evicted = old;
        ++evictions_;
    }
    pool.slot_page[*chosen] = page;
    pool.last_used[*chosen] = tick;
    page_slot_[page] = *chosen;
    ++loads_;
    peak_resident_pages_ = std::max(peak_resident_pages_, resident_pages_);
    return choice;
}

}  // namespace qv::points::splat
