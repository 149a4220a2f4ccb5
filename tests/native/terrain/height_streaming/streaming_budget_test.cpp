#include "terrain/height_streaming/streaming_budget.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qv::terrain::height_streaming {
namespace {

HeightBudgetRequest small_flat() {
    HeightBudgetRequest request;
    request.lod = 2;
    request.tile_resolution = 8;
    request.max_in_flight = 16;
    request.pool_size = 2;
    request.terrain_extent_m = 1000.0f;
    return request;
}

std::string refusal(const HeightBudgetRequest& request) {
    auto plan = plan_height_streaming_budget(request);
    EXPECT_FALSE(plan.ok());
    return plan.ok() ? std::string() : plan.error().message();
}

TEST(StreamingBudget, OverviewReserveHoldsTwoFloatOverviews) {
    EXPECT_EQ(overview_reserve_bytes(96), 73728u);
    EXPECT_EQ(overview_resolution(false, 1.0e9f), 96u);
    // ceil(12000 / 60) + 1 = 201 cells for the globe; small or NaN extents keep 96.
    EXPECT_EQ(overview_resolution(true, 12000.0f), 201u);
    EXPECT_EQ(overview_resolution(true, 100.0f), 96u);
    EXPECT_EQ(overview_resolution(true, std::nanf("")), 96u);
}

TEST(StreamingBudget, DefaultPlanSizesEveryPartOfTheRuntime) {
    auto plan = plan_height_streaming_budget(small_flat());
    ASSERT_TRUE(plan.ok()) << plan.error().full_text();
    EXPECT_EQ(plan->gpu_visible_budget, 536870911u);
    EXPECT_EQ(plan->tiles_per_side, 4u);
    EXPECT_EQ(plan->total_tiles, 16u);
    EXPECT_EQ(plan->bytes_per_tile, 320u);
    EXPECT_EQ(plan->workers, 2u);
    // Every tile of the pyramid plus the root: 17 slots on a 5 x 4 grid.
    EXPECT_EQ(plan->capacity, 17u);
    EXPECT_EQ(plan->columns, 5u);
    EXPECT_EQ(plan->rows, 4u);
    EXPECT_EQ(plan->page_table_bytes, 64u + 32u * 64u);
    // 16 tiles of 8 rows of 256 bytes for heights and again for coverage,
    // then the table: larger than the overview's 512 x 96 plus the table.
    EXPECT_EQ(plan->flight_bytes, 16u * 4096u + 2112u);
    EXPECT_EQ(plan->total_bytes, 20u * 320u + 2112u + 3u * plan->flight_bytes + 73728u);
}

TEST(StreamingBudget, AnExplicitCeilingAboveTheEnvelopeIsClamped) {
    HeightBudgetRequest request = small_flat();
    request.max_gpu_visible_bytes = 1ull << 40;
    auto plan = plan_height_streaming_budget(request);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->gpu_visible_budget, 536870911u);
}

TEST(StreamingBudget, ArgumentChecksRefuseInOrder) {
    HeightBudgetRequest request = small_flat();
    request.lod = 7;
    request.max_in_flight = 0;  // the level is checked first
    EXPECT_EQ(refusal(request), "flat height streaming lod must be in 0..=6; got 7");

    request = small_flat();
    request.globe = true;
    request.lod = 31;
    request.max_resident_bytes = 1u << 20;  // keeps the slot count small
    EXPECT_TRUE(plan_height_streaming_budget(request).ok());
    request.lod = 32;
    EXPECT_EQ(refusal(request), "height streaming lod 32 exceeds the u32 tile address space");

    for (std::uint64_t in_flight : {0ull, 1025ull}) {
        request = small_flat();
        request.max_in_flight = in_flight;
        EXPECT_EQ(refusal(request), "height streaming max_in_flight must be in 1..=1024");
    }
    request = small_flat();
    request.pool_size = 17;
    EXPECT_EQ(refusal(request), "height streaming pool_size must be in 0..=16 (0 selects one worker)");
    request.pool_size = 0;
    auto plan = plan_height_streaming_budget(request);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->workers, 1u);
}

TEST(StreamingBudget, ResidentBytesMustHoldATileAndTheFixedCosts) {
    HeightBudgetRequest request = small_flat();
    request.max_resident_bytes = 319;
    EXPECT_EQ(refusal(request), "height streaming max_resident_bytes=319 cannot hold one 320-byte height tile");

    // One tile fits the working set, but not the flights, the table and the
    // overview reserve beside it: the one-slot total is named. One slot:
    // 320 tile bytes, a 2-bucket table of 128 bytes, three flights of
    // 16 x 4096 + 128 bytes and the 73728-byte reserve.
    request.max_resident_bytes = 100000;
    const std::uint64_t one_slot = 320 + 128 + 3 * (16 * 4096 + 128) + 73728;
    EXPECT_EQ(refusal(request), "height streaming prebudget " + std::to_string(one_slot) +
                                    " exceeds strict GPU-visible budget 100000");
}

TEST(StreamingBudget, TheSlotCountShrinksUntilEverythingFits) {
    HeightBudgetRequest request = small_flat();
    request.max_in_flight = 1;
    // Flight: 4096 tile bytes + table, or 49152 overview bytes + table.
    auto unbounded = plan_height_streaming_budget(request);
    ASSERT_TRUE(unbounded.ok());
    request.max_gpu_visible_bytes = unbounded->total_bytes - 1;
    auto plan = plan_height_streaming_budget(request);
    ASSERT_TRUE(plan.ok()) << plan.error().full_text();
    EXPECT_LT(plan->capacity, unbounded->capacity);
    EXPECT_LE(plan->total_bytes, request.max_gpu_visible_bytes.value());
}

TEST(StreamingBudget, ExistingBytesCountAgainstTheBudget) {
    HeightBudgetRequest request = small_flat();
    request.max_gpu_visible_bytes = 100000;
    request.existing_bytes = 30000;
    EXPECT_EQ(refusal(request),
              "GPU-visible budget 100000 cannot reserve two RIDEV overview textures (73728 bytes) above existing 30000 bytes");
    request.existing_bytes = ~0ull - 10;
    EXPECT_EQ(refusal(request), "overview double-residency budget overflow");
}

}  // namespace
}  // namespace qv::terrain::height_streaming
