/*
 * Checks how pages win, keep and lose slots in fixed pools, and how a page table as the kernel
 * leaves it drives that. The residency tests admit pages with a tick, which becomes the slot's
 * stamp; a slot stamped at or above the asking tick cannot be taken, and otherwise the lowest
 * stamp loses. The table tests build word arrays by hand, turn request counts into an ordered load
 * list and turn touched marks into fresh stamps. Stamps have to be refreshed before pages are
 * admitted for the same tick, or a page in use could lose its slot.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "points/splat/page_table.hpp"
#include "points/splat/residency.hpp"

namespace qv::points::splat {
namespace {

std::vector<PageKind> splat_pages(std::uint32_t n) { return std::vector<PageKind>(n, PageKind::Splat); }

struct Admit {
    std::uint32_t page;
    std::uint64_t tick;
};

// Earlier admissions fill free slots in list order, so entry i of `before` sits in slot i. In the
// oldest-stamp row the slots hold stamps 3, 1 and 2; page 5 at tick 4 takes slot 1 and evicts page
// 1. Where touches have raised both stamps to 4, the same request gets no slot.
TEST(Residency, SlotChoice) {
    struct Case {
        std::string name;
        std::uint32_t slots;
        std::vector<Admit> before;  // admitted first, in order
        std::vector<Admit> touches;
        Admit next;
        std::optional<std::uint32_t> slot;  // nothing: deferred
        std::optional<std::uint32_t> evicted;
    };
    const std::vector<Case> cases = {
        {"first free slot", 3, {}, {}, {5, 1}, 0, std::nullopt},
        {"oldest stamp is evicted", 3, {{0, 3}, {1, 1}, {2, 2}}, {}, {5, 4}, 1, 1},
        {"equal stamps go to the lowest slot", 3, {{0, 2}, {1, 1}, {2, 1}}, {}, {5, 4}, 1, 1},
        {"a free slot beats an eviction at a lower index", 3, {{0, 1}, {1, 1}}, {}, {5, 4}, 2, std::nullopt},
        {"a touch refreshes the stamp", 2, {{0, 1}, {1, 2}}, {{0, 3}}, {5, 4}, 1, 1},
        {"touches never lower a stamp", 2, {{0, 3}, {1, 2}}, {{0, 1}}, {5, 4}, 1, 1},
        {"slots used in the current tick are pinned", 2, {{0, 4}, {1, 2}}, {}, {5, 4}, 1, 1},
        {"every slot pinned defers", 2, {{0, 1}, {1, 2}}, {{0, 4}, {1, 4}}, {5, 4}, std::nullopt, std::nullopt},
        {"a stamp above the tick is pinned too", 1, {{0, 9}}, {}, {5, 4}, std::nullopt, std::nullopt},
        {"a pool without slots defers", 0, {}, {}, {5, 1}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Residency residency(splat_pages(8), c.slots, 4);
        for (const Admit& a : c.before) ASSERT_TRUE(residency.admit(a.page, a.tick)) << c.name;
        for (const Admit& t : c.touches) residency.touch(t.page, t.tick);
        const auto choice = residency.admit(c.next.page, c.next.tick);
        // The two optionals must agree before either is dereferenced below, so a mismatch ends the
        // test here.
        ASSERT_EQ(choice.has_value(), c.slot.has_value()) << c.name;
        if (!choice) {
            EXPECT_FALSE(residency.resident(c.next.page)) << c.name;
            EXPECT_EQ(residency.deferred_pages(), 1u) << c.name;
            continue;
        }
        EXPECT_EQ(choice->slot, *c.slot) << c.name;
        EXPECT_EQ(choice->evicted, c.evicted) << c.name;
        EXPECT_FALSE(choice->already_resident) << c.name;
        EXPECT_EQ(residency.slot(c.next.page), *c.slot) << c.name;
        EXPECT_EQ(residency.pool(PageKind::Splat).slot_page[*c.slot], c.next.page) << c.name;
        EXPECT_EQ(residency.pool(PageKind::Splat).last_used[*c.slot], c.next.tick) << c.name;
        if (c.evicted) {
            EXPECT_FALSE(residency.resident(*c.evicted)) << c.name;
        }
        EXPECT_EQ(residency.deferred_pages(), 0u) << c.name;
    }
}

TEST(Residency, StreamingOnePageThroughOneSlotCountsLoadsAndEvictions) {
    Residency residency(splat_pages(2), 1, 0);
    std::uint64_t tick = 0;
    for (const std::uint32_t page : {0u, 1u, 0u}) {
        // The tick rises before each admission, so the stamp left by the previous page is lower
        // and the slot can be reused; with a constant tick the second page would be deferred.
        const auto choice = residency.admit(page, ++tick);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->slot, 0u);
    }
    // Page 0 fills the free slot, page 1 evicts it, then page 0 is loaded again and evicts page 1:
    // three loads, two evictions.
    EXPECT_EQ(residency.loads(), 3u);
    EXPECT_EQ(residency.evictions(), 2u);
    EXPECT_EQ(residency.resident_pages(), 1u);
    EXPECT_EQ(residency.peak_resident_pages(), 1u);
    EXPECT_EQ(residency.slot(0), 0u);
    EXPECT_FALSE(residency.resident(1));
}

TEST(Residency, KindsHaveTheirOwnPoolsAndAResidentPageKeepsItsSlot) {
    Residency residency({PageKind::Splat, PageKind::Point, PageKind::Point, PageKind::Splat}, 2, 1);
    // Pages 1 and 0 both get slot 0 because slot numbers count within a pool: page 1 is a point
    // and page 0 a splat.
    EXPECT_EQ(residency.admit(1, 1)->slot, 0u);
    EXPECT_EQ(residency.admit(0, 1)->slot, 0u);
    EXPECT_EQ(residency.admit(3, 1)->slot, 1u);
    // The only point slot is pinned by tick 1.
    EXPECT_FALSE(residency.admit(2, 1));
    EXPECT_EQ(residency.resident_pages(), 3u);

    // Admitting a resident page works as a touch: slot 1 gets stamp 5, while the load count stays
    // at 3.
    const auto again = residency.admit(3, 5);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->already_resident);
    EXPECT_EQ(again->slot, 1u);
    EXPECT_EQ(residency.pool(PageKind::Splat).last_used[1], 5u);
    EXPECT_EQ(residency.loads(), 3u);

    // Now the point slot is old: page 2 replaces page 1 there.
    const auto point = residency.admit(2, 2);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->evicted, 1u);
    EXPECT_EQ(residency.evictions(), 1u);
    // An eviction swaps one page for another, so the peak stays at 3. The deferral counted is the
    // earlier attempt at tick 1; the later success does not take it back.
    EXPECT_EQ(residency.peak_resident_pages(), 3u);
    EXPECT_EQ(residency.deferred_pages(), 1u);
}

TEST(PageTable, InitialCopy) {
    struct Case {
        std::uint32_t pages;
        std::uint64_t bytes;
    };
    // The table has four header words and four words per page, at 4 bytes each: 3 pages give 16 +
    // 48 = 64 bytes. With no pages there is still room for one record, hence 32 bytes for both 0
    // and 1.
    for (const Case c : {Case{0, 32}, {1, 32}, {3, 64}}) {
        const PageTableCopy table(c.pages);
        EXPECT_EQ(table.bytes(), c.bytes);
        EXPECT_EQ(page_table_bytes(c.pages), c.bytes);
        const auto words = table.words();
        ASSERT_EQ(words.size() * 4, c.bytes);
        for (std::size_t w = 0; w < words.size(); ++w) {
            // Records begin at word 4 and the first word of each is the slot; with 3 pages these
            // are words 4, 8 and 12.
            const bool slot_word = w >= 4 && w % 4 == 0;
            EXPECT_EQ(words[w], slot_word ? kPageNotResident : 0u) << c.pages << " word " << w;
        }
    }
}

// A table as the kernel leaves it: per page (requests, touched).
std::vector<std::uint32_t> simulated_table(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages) {
    std::vector<std::uint32_t> words(4 + 4 * pages.size(), 0);
    for (std::uint32_t p = 0; p < pages.size(); ++p) {
        words[page_table_slot_word(p)] = kPageNotResident;
        words[page_table_request_word(p)] = pages[p].first;
        words[page_table_touched_word(p)] = pages[p].second;
        // The miss word in the header sums the requests, so per-page counts 4, 7, 9 and 7 give 27.
        words[kPageTableMissWord] += pages[p].first;
    }
    return words;
}

// Rays sort descending, with the lower page first on a tie. With rays 4, 7, 9, 7 and page 1
// resident, page 2 leads with 9, then page 3 with 7 and page 0 with 4. The in-flight list need not
// be sorted, as {2, 0} shows.
TEST(PageTable, RequestsAreOrderedByDemandThenPage) {
    struct Case {
        std::string name;
        std::vector<std::uint32_t> rays;  // per page
        std::vector<std::uint32_t> resident;
        std::vector<std::uint32_t> in_flight;
        std::vector<std::uint32_t> order;
    };
    const std::vector<Case> cases = {
        {"equal demand in page order", {0, 7, 0, 7}, {}, {}, {1, 3}},
        {"more demand first", {0, 7, 9, 7}, {}, {}, {2, 1, 3}},
        {"outstanding pages get no second job", {4, 7, 9, 7}, {}, {2, 0}, {1, 3}},
        {"resident pages are not requested", {4, 7, 9, 7}, {1}, {}, {2, 3, 0}},
        {"no requests", {0, 0, 0, 0}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        Residency residency(splat_pages(4), 4, 0);
        for (const std::uint32_t p : c.resident) ASSERT_TRUE(residency.admit(p, 1));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pages;
        for (const std::uint32_t r : c.rays) pages.push_back({r, 0});
        const auto requests = pending_page_requests(simulated_table(pages), residency, c.in_flight);
        std::vector<std::uint32_t> order;
        for (const PageRequest& r : requests) {
            order.push_back(r.page);
            EXPECT_EQ(r.rays, c.rays[r.page]) << c.name;
        }
        EXPECT_EQ(order, c.order) << c.name;
    }
}

// The slots start with stamps 1 and 2, so page 0 would be the one to go. The refresh lifts its
// stamp to 3, equal to the admitting tick, which pins it, and page 1 with stamp 2 is evicted in
// its place.
TEST(PageTable, TouchedPagesArePinnedForTheirTick) {
    Residency residency(splat_pages(3), 2, 0);
    ASSERT_TRUE(residency.admit(0, 1));
    ASSERT_TRUE(residency.admit(1, 2));
    // Frame 3 touched page 0 (the older one) and missed page 2.
    refresh_touched_pages(simulated_table({{0, 1}, {0, 0}, {5, 0}}), residency, 3);
    EXPECT_EQ(residency.pool(PageKind::Splat).last_used[0], 3u);
    const auto choice = residency.admit(2, 3);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->evicted, 1u);
    EXPECT_TRUE(residency.resident(0));
}

}  // namespace
}  // namespace qv::points::splat
