/*
 * Fills and resets the host's copy of the page table, and reads a table brought back from the GPU.
 * Touched flags become fresh residency stamps, and request counts become an ordered load list.
 * Both readers stop at the first page whose word lies past the end of the span, so a short table
 * is read as far as it goes.
 */
#include "points/splat/page_table.hpp"

#include <algorithm>

namespace qv::points::splat {

PageTableCopy::PageTableCopy(std::uint32_t pages) : words_(page_table_bytes(pages) / 4, 0) {
    const std::uint32_t entries = pages == 0 ? 1 : pages;
    // Three pages make 64 bytes or 16 words, with their slot words at 4, 8 and 12.
    for (std::uint32_t p = 0; p < entries; ++p) words_[page_table_slot_word(p)] = kPageNotResident;
}

void PageTableCopy::clear_gpu_words() noexcept {
    words_[kPageTableMissWord] = 0;
    // Entries start at word 4; offsets 1 and 2 are cleared, while offset 0, the slot, keeps its
    // value.
    for (std::uint64_t w = 4; w + 3 < words_.size(); w += 4) {
        words_[w + 1] = 0;
        words_[w + 2] = 0;
    }
}

void refresh_touched_pages(std::span<const std::uint32_t> table, Residency& residency, std::uint64_t tick) {
    for (std::uint32_t p = 0; p < residency.page_count(); ++p) {
        if (page_table_touched_word(p) >= table.size()) break;
        if (table[page_table_touched_word(p)] != 0) residency.touch(p, tick);
    }
}

std::vector<PageRequest> pending_page_requests(std::span<const std::uint32_t> table, const Residency& residency,
                                               std::span<const std::uint32_t> in_flight_pages) {
    std::vector<PageRequest> requests;
    // Sorted once, so a frame that misses many pages while many loads are
    // out does not compare every request with every load.
    std::vector<std::uint32_t> loading(in_flight_pages.begin(), in_flight_pages.end());
    std::sort(loading.begin(), loading.end());
    for (std::uint32_t p = 0; p < residency.page_count(); ++p) {
        if (page_table_request_word(p) >= table.size()) break;
        const std::uint32_t rays = table[page_table_request_word(p)];
        if (rays == 0 || residency.resident(p)) continue;
        if (std::binary_search(loading.begin(), loading.end(), p)) continue;
        requests.push_back({rays, p});
    }
    std::sort(requests.begin(), requests.end(), [](const PageRequest& a, const PageRequest& b) {
        return a.rays != b.rays ? a.rays > b.rays : a.page < b.page;
    });
    return requests;
}

}  // namespace qv::points::splat
