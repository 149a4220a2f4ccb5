// Per-family residency: budget shares, recency queues and the choice of
// which tile leaves.
#include "terrain/material_vt/family_residency.hpp"

#include <gtest/gtest.h>

namespace qv::terrain::material_vt {
namespace {

TileKey tile(std::uint32_t family, std::uint32_t x) { return {family, 0, x, 0, 0}; }

TEST(FamilyResidencyTest, EnabledFamiliesShareTheBudgetEqually) {
    struct Case {
        std::uint32_t mask;
        std::array<std::uint64_t, 4> budgets;
    };
    const Case cases[] = {
        {kAlbedoBit | kNormalBit, {500, 500, 0, 0}},
        {kAlbedoBit | kNormalBit | kMaskBit, {333, 333, 333, 0}},
        {kMaskBit | 1u << 3, {0, 0, 1000, 0}},  // the height bit earns no share
        {0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        FamilyResidencyTracker tracker(1000, c.mask, 10);
        for (std::size_t f = 0; f < 4; ++f) EXPECT_EQ(tracker.stats(f).budget_bytes, c.budgets[f]) << c.mask << "/" << f;
    }
}

TEST(FamilyResidencyTest, InsertsCountOnceAndEvictionsOfAbsentKeysAreNoOps) {
    FamilyResidencyTracker tracker(1000, kAlbedoBit, 10);
    tracker.on_insert(tile(0, 1));
    tracker.on_insert(tile(0, 2));
    tracker.on_insert(tile(0, 1));  // moves to the back only
    EXPECT_EQ(tracker.stats(0).resident_tiles, 2u);
    EXPECT_EQ(tracker.stats(0).resident_bytes, 20u);
    EXPECT_EQ(tracker.queue(0).front(), tile(0, 2));
    tracker.on_evict(tile(0, 9));
    EXPECT_EQ(tracker.stats(0).resident_tiles, 2u);
    tracker.note_access(tile(0, 2));
    EXPECT_EQ(tracker.queue(0).front(), tile(0, 1));
    tracker.on_evict(tile(0, 1));
    EXPECT_EQ(tracker.stats(0).resident_tiles, 1u);
    EXPECT_EQ(tracker.stats(0).resident_bytes, 10u);
    // Slots past the height family share its queue.
    tracker.on_insert(tile(7, 0));
    EXPECT_EQ(tracker.stats(3).resident_tiles, 1u);
    EXPECT_EQ(tracker.queue(3).front(), tile(7, 0));
}

TEST(FamilyResidencyTest, AFamilyAtItsShareEvictsItsOwnOldestTileEvenWithRoomLeft) {
    FamilyResidencyTracker tracker(1000, kAlbedoBit | kNormalBit, 100);  // 500 each
    for (std::uint32_t x = 0; x < 5; ++x) tracker.on_insert(tile(0, x));
    EXPECT_EQ(tracker.choose_victim(0), tile(0, 0));
    EXPECT_EQ(tracker.choose_victim(1), std::nullopt);  // total 600 fits 1000
}

TEST(FamilyResidencyTest, WithTheTotalSpentTheFamilyFurthestOverItsShareGivesWay) {
    // 3 families of 300 bytes in 100-byte pages, a total of 900.
    FamilyResidencyTracker tracker(900, kAlbedoBit | kNormalBit | kMaskBit, 100);
    for (std::uint32_t x = 0; x < 5; ++x) tracker.on_insert(tile(0, x));  // 2 pages over
    for (std::uint32_t x = 0; x < 4; ++x) tracker.on_insert(tile(1, x));  // 1 page over
    EXPECT_EQ(tracker.choose_victim(2), tile(0, 0));
    tracker.on_evict(tile(0, 0));
    tracker.on_evict(tile(0, 1));
    tracker.on_evict(tile(1, 0));
    // Albedo and normal now both exactly at 300, mask at 0, total 600: room.
    EXPECT_EQ(tracker.choose_victim(2), std::nullopt);
    for (std::uint32_t x = 0; x < 3; ++x) tracker.on_insert(tile(2, x));
    // Total 900: all shares at zero excess, so the highest slot pays -- and
    // mask is also at its own share, which decides first.
    EXPECT_EQ(tracker.choose_victim(2), tile(2, 0));
    // A height tile, with no share, sees the tie between the three.
    EXPECT_EQ(tracker.choose_victim(3), tile(2, 0));
}

}  // namespace
}  // namespace qv::terrain::material_vt
