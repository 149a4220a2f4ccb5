// The ledger-booked list: growth books the new storage under the list's label
// and the growing line, a refused booking leaves the list as it was.
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"
#include "trace/geometry_cert/tracked_vec.hpp"

namespace gc = qv::trace::geometry_cert;
namespace memory = qv::foundation::memory;

namespace {

struct Record {
    double lo, hi;
    std::uint32_t tag;
};

std::uint64_t live_host_visible() { return memory::AllocationLedger::global().totals().live_host_visible_bytes; }

}  // namespace

TEST(TrackedVec, GrowthBooksTheNewSizeUnderItsLabelAndDropsTheOldBooking) {
    const std::uint64_t before = live_host_visible();
    gc::TrackedVec<Record> list("inverse-cert-test-list");
    EXPECT_FALSE(list.booking_id().has_value());
    ASSERT_TRUE(list.push_back({1.0, 2.0, 7}).ok());
    ASSERT_TRUE(list.booking_id().has_value());
    const auto first_id = *list.booking_id();
    auto first = memory::AllocationLedger::global().entry(first_id);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->label, "inverse-cert-test-list");
    EXPECT_EQ(first->bytes, sizeof(Record));
    EXPECT_TRUE(first->host_visible);
    EXPECT_NE(first->caller.find("tracked_vec_test.cpp:"), std::string::npos) << first->caller;

    // Capacities 1, 2, 4, 8: twice the old one while that is enough.
    for (std::uint32_t i = 1; i < 5; ++i) ASSERT_TRUE(list.push_back({0.0, 0.0, i}).ok());
    EXPECT_EQ(list.capacity(), 8u);
    EXPECT_FALSE(memory::AllocationLedger::global().entry(first_id).has_value());
    auto now = memory::AllocationLedger::global().entry(*list.booking_id());
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->bytes, 8 * sizeof(Record));
    EXPECT_EQ(live_host_visible(), before + 8 * sizeof(Record));
    // A request beyond twice the capacity takes exactly the request.
    ASSERT_TRUE(list.reserve(100).ok());
    EXPECT_EQ(list.capacity(), 100u);
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].tag, 7u);
    EXPECT_EQ(list[4].tag, 4u);
    EXPECT_EQ(live_host_visible(), before + 100 * sizeof(Record));
}

TEST(TrackedVec, ARefusedBookingLeavesTheListUnchangedAndGivesMemory) {
    gc::TrackedVec<Record> list("inverse-cert-test-refused");
    ASSERT_TRUE(list.reserve(4).ok());
    for (std::uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(list.push_back({0.0, 1.0, i}).ok());
    const auto id = *list.booking_id();
    // Fill the budget so that no more than a few bytes remain.
    auto hog = memory::tracked_host_allocation(memory::kHostVisibleLimitBytes - live_host_visible() - 16,
                                               "test.budget_hog");
    ASSERT_TRUE(hog.ok());
    auto pushed = list.push_back({5.0, 6.0, 99});
    ASSERT_FALSE(pushed.ok());
    EXPECT_EQ(pushed.error(), gc::Uncertifiable::Memory);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list.capacity(), 4u);
    EXPECT_EQ(*list.booking_id(), id);
    EXPECT_EQ(list[3].tag, 3u);
    // A size whose byte count overflows is refused the same way.
    auto huge = list.reserve(std::size_t(-1) / 2);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error(), gc::Uncertifiable::Memory);
    EXPECT_EQ(list.capacity(), 4u);
}

TEST(TrackedVec, DroppingTheListReleasesItsBooking) {
    const std::uint64_t before = live_host_visible();
    std::uint64_t id = 0;
    {
        gc::TrackedVec<Record> list("inverse-cert-test-dropped");
        ASSERT_TRUE(list.reserve(64).ok());
        id = *list.booking_id();
        EXPECT_EQ(live_host_visible(), before + 64 * sizeof(Record));
        gc::TrackedVec<Record> moved = std::move(list);
        EXPECT_EQ(*moved.booking_id(), id);
    }
    EXPECT_FALSE(memory::AllocationLedger::global().entry(id).has_value());
    EXPECT_EQ(live_host_visible(), before);
}
