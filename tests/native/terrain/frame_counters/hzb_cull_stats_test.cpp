#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "terrain/frame_counters/hzb_cull_stats.hpp"

namespace {

using qv::terrain::frame_counters::cull_percent;
using qv::terrain::frame_counters::culling_stats;
using qv::terrain::frame_counters::CullCounters;
using qv::terrain::frame_counters::CullingStats;
using qv::terrain::frame_counters::hzb_cull_sizing;
using qv::terrain::frame_counters::kCullingStatsFields;
using qv::terrain::frame_counters::HzbCullSizing;
using qv::terrain::frame_counters::kCullStatsReadbackBytes;
using qv::terrain::frame_counters::last_culling_stats;
using qv::terrain::frame_counters::publish_culling_stats;
using qv::terrain::frame_counters::read_cull_counters;

TEST(HzbCullSizing, PyramidIsHalfTheFrameWithAFullMipChain) {
    struct Case {
        std::uint32_t width, height;
        HzbCullSizing expected;
    };
    const Case cases[] = {
        {1920, 1080, {960, 540, 10, 9, 1}},
        {1, 1, {1, 1, 1, 0, 0}},
        // One axis of 1 still halves the other; the short axis stays 1.
        {2, 1, {1, 1, 1, 0, 1}},
        {1, 300, {1, 150, 8, 7, 1}},
        {0, 0, {1, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const HzbCullSizing s = hzb_cull_sizing(c.width, c.height);
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(s.pyramid_width, c.expected.pyramid_width);
        EXPECT_EQ(s.pyramid_height, c.expected.pyramid_height);
        EXPECT_EQ(s.mip_count, c.expected.mip_count);
        EXPECT_EQ(s.max_mip, c.expected.max_mip);
        EXPECT_EQ(s.mip_bias, c.expected.mip_bias);
    }
}

std::array<std::uint8_t, kCullStatsReadbackBytes> readback_with(
    std::initializer_list<std::pair<std::size_t, std::uint32_t>> words) {
    std::array<std::uint8_t, kCullStatsReadbackBytes> bytes{};
    for (const auto& [offset, value] : words) {
        for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

TEST(HzbCullStats, RecoveredTilesAreDrawnAndOnlyTheRestCountAsCulled) {
    // Selection header (visible 100, 5000 triangles), phase 1 header (drawn
    // 70, rejected 30, bypasses 4 and 2), phase 2 header (recovered 10, its
    // own bypasses 7 and 9, which are not reported).
    const auto bytes = readback_with({{0, 100}, {4, 5000}, {16, 70}, {20, 30}, {24, 4}, {28, 2},
                                      {32, 10}, {36, 0}, {40, 7}, {44, 9}});
    const CullCounters counters = read_cull_counters(bytes);
    EXPECT_EQ(counters, (CullCounters{100, 70, 30, 4, 2, 10}));

    const CullingStats stats = culling_stats(counters);
    EXPECT_EQ(stats, (CullingStats{100, 70, 30, 10, 80, 20, 4, 2}));
}

TEST(HzbCullStats, CulledNeverGoesBelowZeroAndDrawnWraps) {
    const CullingStats more_recovered = culling_stats(CullCounters{5, 3, 2, 0, 0, 4});
    EXPECT_EQ(more_recovered.final_drawn, 7u);
    EXPECT_EQ(more_recovered.culled, 0u);

    const CullingStats wrapped = culling_stats(CullCounters{0, 0xFFFFFFFFu, 0, 0, 0, 2});
    EXPECT_EQ(wrapped.final_drawn, 1u);
}

TEST(HzbCullStats, PublishedRecordHoldsTheLastFrame) {
    publish_culling_stats(CullingStats{1, 2, 3, 4, 5, 6, 7, 8});
    publish_culling_stats(CullingStats{100, 70, 30, 10, 80, 20, 4, 2});
    EXPECT_EQ(last_culling_stats(), (CullingStats{100, 70, 30, 10, 80, 20, 4, 2}));
    // A frame without two-phase culling publishes zeros.
    publish_culling_stats(CullingStats{});
    EXPECT_EQ(last_culling_stats(), CullingStats{});
}

// The diagnostics' percentage is computed from the published record in
// double precision: one culled tile of three is 100/3 in double, not the
// float 33.333332, and no tile through the frustum reads 0, not NaN.
TEST(HzbCullStats, CullPercentOfThePublishedRecord) {
    struct Case {
        std::uint32_t frustum_passing, culled;
        double expected;
    };
    const Case cases[] = {
        {200, 50, 25.0},
        {0, 0, 0.0},
        {0, 7, 0.0},
        {3, 1, 100.0 / 3.0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100.0},
        {0xFFFFFFFFu, 1, 100.0 / 4294967295.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.culled << " of " << c.frustum_passing);
        CullingStats stats;
        stats.frustum_passing = c.frustum_passing;
        stats.culled = c.culled;
        publish_culling_stats(stats);
        EXPECT_EQ(cull_percent(last_culling_stats()), c.expected);
    }
    EXPECT_NE(cull_percent(CullingStats{3, 0, 0, 0, 0, 1, 0, 0}), static_cast<double>(100.0f / 3.0f));
    publish_culling_stats(CullingStats{});
}

TEST(HzbCullStats, FieldTableNamesEveryCounterInRecordOrder) {
    const CullingStats stats{1, 2, 3, 4, 5, 6, 7, 8};
    const char* names[] = {"frustum_passing", "phase1_drawn",     "phase1_rejected",     "phase2_recovered",
                           "final_drawn",     "culled",           "projection_bypassed", "background_bypassed"};
    for (std::size_t i = 0; i < kCullingStatsFields.size(); ++i) {
        EXPECT_EQ(kCullingStatsFields[i].name, names[i]);
        EXPECT_EQ(stats.*kCullingStatsFields[i].member, i + 1);
    }
}

}  // namespace
