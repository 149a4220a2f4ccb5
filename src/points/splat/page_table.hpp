// The page table the fused kernel and the host share, as u32 words: a
// 16-byte header whose word 0 counts the page visits that found their page
// missing, then one 16-byte entry per global page (slot, request count,
// touched flag, reserved). The host writes only the slot words and clears
// the rest; the kernel adds requests and sets touched flags.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "points/splat/residency.hpp"

namespace qv::points::splat {

inline constexpr std::uint32_t kPageTableMissWord = 0;
inline constexpr std::uint32_t kPageTableHeaderBytes = 16;

constexpr std::uint64_t page_table_slot_word(std::uint32_t page) noexcept { return 4 + 4 * std::uint64_t{page}; }
constexpr std::uint64_t page_table_request_word(std::uint32_t page) noexcept { return page_table_slot_word(page) + 1; }
constexpr std::uint64_t page_table_touched_word(std::uint32_t page) noexcept { return page_table_slot_word(page) + 2; }
// An empty scene still has one (never resident) entry.
constexpr std::uint64_t page_table_bytes(std::uint32_t pages) noexcept {
    return (std::uint64_t{pages == 0 ? 1u : pages} + 1) * 16;
}

// The host copy of the table, rewritten whole into the GPU buffer.
class PageTableCopy {
public:
    // Every slot word not resident, every other word 0.
    explicit PageTableCopy(std::uint32_t pages);

    std::span<const std::uint32_t> words() const noexcept { return words_; }
    std::uint64_t bytes() const noexcept { return words_.size() * 4; }
    std::uint32_t slot_word(std::uint32_t page) const { return words_.at(page_table_slot_word(page)); }
    void set_slot(std::uint32_t page, std::uint32_t slot) { words_.at(page_table_slot_word(page)) = slot; }
    // Zeroes the miss counter, the request counts and the touched flags.
    void clear_gpu_words() noexcept;

private:
    std::vector<std::uint32_t> words_;
};

struct PageRequest {
    std::uint32_t rays = 0;  // visits that found the page missing
    std::uint32_t page = 0;
};

// Refreshes the stamps of the resident pages a frame touched, as read back
// from the GPU table (whole, in the copy's layout).
void refresh_touched_pages(std::span<const std::uint32_t> table, Residency& residency, std::uint64_t tick);

// The pages rays asked for that are neither resident nor already being
// loaded, most requested first and the lower page id on equal demand.
std::vector<PageRequest> pending_page_requests(std::span<const std::uint32_t> table, const Residency& residency,
                                               std::span<const std::uint32_t> in_flight_pages);

}  // namespace qv::points::splat
