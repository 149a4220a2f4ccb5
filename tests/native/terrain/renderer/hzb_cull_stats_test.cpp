#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "terrain/renderer/inputs/clipmap/hzb_cull_stats.hpp"

namespace {

using qv::terrain_renderer::culling_stats;
using qv::terrain_renderer::CullCounters;
using qv::terrain_renderer::CullingStats;
using qv::terrain_renderer::hzb_cull_sizing;
using qv::terrain_renderer::HzbCullSizing;
using qv::terrain_renderer::kCullStatsReadbackBytes;
using qv::terrain_renderer::last_culling_stats;
using qv::terrain_renderer::publish_culling_stats;
using qv::terrain_renderer::read_cull_counters;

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

}  // namespace
