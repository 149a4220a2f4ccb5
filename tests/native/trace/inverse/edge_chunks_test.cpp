// Chunking of the projected boundary events by the storage binding limit.
#include "trace/inverse/edge_chunks.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace qv::trace::inverse {
namespace {

TEST(EdgeChunks, CapacityFollowsTheAuditStrideOfTheBindingLimit) {
    struct Case {
        std::uint64_t limit, capacity;
    };
    // One audit record takes 528 bytes, so the capacity is the limit divided by 528, rounded down:
    // 134217728 gives 254200 with 128 bytes left over, and 1055 still holds one record where 1056
    // holds two. The 2^32 case needs the limit carried in 64 bits.
    for (const Case c : {Case{134217728, 254200}, Case{528, 1}, Case{1055, 1}, Case{1056, 2},
                         Case{std::uint64_t{1} << 32, 8134407}}) {
        auto got = edge_chunk_capacity(c.limit);
        ASSERT_TRUE(got.ok()) << c.limit;
        EXPECT_EQ(got.value(), c.capacity) << c.limit;
    }
    // A limit of 64 has room for a 64-byte event record but not for its 528-byte audit, so it is
    // refused just as 0 is.
    for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{64}, std::uint64_t{527}}) {
        auto got = edge_chunk_capacity(limit);
        ASSERT_FALSE(got.ok()) << limit;
        EXPECT_EQ(got.error().message(), "inverse event record exceeds adapter storage binding size");
    }
}

TEST(EdgeChunks, RangesPartitionTheEventsInOrder) {
    struct Case {
        std::uint64_t count, capacity, chunks;
    };
    for (const Case c : {Case{0, 5, 0}, Case{1, 5, 1}, Case{5, 5, 1}, Case{6, 5, 2}, Case{11, 5, 3},
                         Case{600000, 254200, 3}}) {
        auto got = edge_chunk_ranges(c.count, c.capacity);
        ASSERT_TRUE(got.ok());
        const auto& ranges = got.value();
        ASSERT_EQ(ranges.size(), c.chunks) << c.count;
        // Carrying each end over as the next expected start rules out gaps and overlaps: 11 events
        // at capacity 5 give [0,5), [5,10) and [10,11). With no events the loop is skipped and
        // next stays 0.
        std::uint64_t next = 0;
        for (const auto& r : ranges) {
            EXPECT_EQ(r.first, next);
            EXPECT_GT(r.end, r.first);
            EXPECT_LE(r.end - r.first, c.capacity);
            next = r.end;
        }
        EXPECT_EQ(next, c.count);
        // Every chunk but the last is full.
        for (std::size_t i = 0; i + 1 < ranges.size(); ++i) EXPECT_EQ(ranges[i].end - ranges[i].first, c.capacity);
    }
}

}  // namespace
}  // namespace qv::trace::inverse
