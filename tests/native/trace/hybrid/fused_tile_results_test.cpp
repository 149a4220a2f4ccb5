#include "trace/hybrid/fused_tile_results.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/util/half_float.hpp"
#include "render_check_result.hpp"

namespace qv::trace::hybrid {
namespace {

const float kTileNaN = std::numeric_limits<float>::quiet_NaN();
const float kTileInf = std::numeric_limits<float>::infinity();

template <class T>
void tile_put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

struct TileCheckCase {
    TileRect tile;
    std::string expected;  // empty: accepted
};

class FusedTileCheck : public ::testing::TestWithParam<TileCheckCase> {};

TEST_P(FusedTileCheck, AcceptsOnlyTilesInsideTheImage) {
    auto checked = render_fused::check_fused_tile(GetParam().tile, 32, 16);
    EXPECT_TRUE(fixtures::accepted_or_refused_with(checked, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FusedTileCheck,
    ::testing::Values(TileCheckCase{{16, 0, 16, 16}, ""}, TileCheckCase{{0, 0, 32, 16}, ""},
                      TileCheckCase{{16, 0, 17, 16}, "fused tile 17x16 at (16,0) exceeds the 32x16 image"},
                      TileCheckCase{{0, 8, 4, 9}, "fused tile 4x9 at (0,8) exceeds the 32x16 image"},
                      TileCheckCase{{0, 0, 0, 16}, "fused tile 0x16 at (0,0) exceeds the 32x16 image"},
                      // x + w must not wrap around 32 bits.
                      TileCheckCase{{4294967295u, 0, 1, 1}, "fused tile 1x1 at (4294967295,0) exceeds the 32x16 image"}));

// One 80-byte reservoir record with the given bookkeeping and visibility.
void put_reservoir(std::vector<std::uint8_t>& bytes, std::size_t pixel, float w_sum, std::uint32_t m, float weight,
                   float target_pdf, float visibility) {
    const std::size_t at = pixel * 80;
    tile_put(bytes, at + 28, visibility);
    tile_put(bytes, at + 64, w_sum);
    tile_put(bytes, at + 68, m);
    tile_put(bytes, at + 72, weight);
    tile_put(bytes, at + 76, target_pdf);
}

TEST(FusedTileResults, ReservoirVisibilityIsMinusOneExactlyWhereTheReservoirIsInvalid) {
    struct Record {
        std::uint32_t m;
        float weight, target_pdf, visibility;
        float expected;
    } records[] = {
        {1, 0.5f, 0.25f, 0.75f, 0.75f},  // valid
        {0, 0.5f, 0.25f, 0.75f, -1.0f},  // no samples
        {3, 0.0f, 0.25f, 0.75f, -1.0f},  // zero weight
        {3, 0.5f, -0.0f, 0.75f, -1.0f},  // zero target
        {2, 1.0f, 1.0f, 0.0f, 0.0f},     // valid, fully shadowed
    };
    std::vector<std::uint8_t> bytes(std::size(records) * 80);
    for (std::size_t i = 0; i < std::size(records); ++i)
        put_reservoir(bytes, i, 1.0f, records[i].m, records[i].weight, records[i].target_pdf, records[i].visibility);
    auto results = render_fused::fused_reservoir_results(bytes, std::size(records));
    ASSERT_TRUE(results.ok()) << results.error().message();
    EXPECT_EQ(results->valid_count, 2u);
    ASSERT_EQ(results->visibility.size(), std::size(records));
    for (std::size_t i = 0; i < std::size(records); ++i) EXPECT_EQ(results->visibility[i], records[i].expected) << i;
}

TEST(FusedTileResults, NonFiniteReservoirBookkeepingIsRefused) {
    for (int field = 0; field < 3; ++field) {
        std::vector<std::uint8_t> bytes(2 * 80);
        put_reservoir(bytes, 0, 1.0f, 1, 1.0f, 1.0f, 1.0f);
        put_reservoir(bytes, 1, field == 0 ? kTileNaN : 1.0f, 1, field == 1 ? kTileInf : 1.0f, field == 2 ? -kTileInf : 1.0f, 1.0f);
        auto results = render_fused::fused_reservoir_results(bytes, 2);
        ASSERT_FALSE(results.ok()) << field;
        EXPECT_EQ(results.error().message(), "fused render reservoir bookkeeping produced non-finite values");
    }
}

struct StatisticsRecord {
    float mean = 0.0f, m2 = 0.0f;
    std::uint32_t overflow = 0, trace_error = 0;
};

struct StatisticsCase {
    const char* name;
    std::vector<StatisticsRecord> records;
    std::string expected;  // empty: accepted with max_m2
    float max_m2 = 0.0f;
};

class FusedTileStatistics : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(FusedTileStatistics, RefuseTheFirstBadRecordInOrder) {
    const StatisticsCase& c = GetParam();
    std::vector<std::uint8_t> bytes(c.records.size() * 48);
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        tile_put(bytes, i * 48, c.records[i].mean);
        tile_put(bytes, i * 48 + 4, c.records[i].m2);
        tile_put(bytes, i * 48 + 8, c.records[i].overflow);
        tile_put(bytes, i * 48 + 12, c.records[i].trace_error);
    }
    auto max_m2 = render_fused::fused_statistics_max_m2(bytes, c.records.size());
    if (c.expected.empty()) {
        ASSERT_TRUE(max_m2.ok()) << max_m2.error().message();
        EXPECT_EQ(*max_m2, c.max_m2);
    } else {
        ASSERT_FALSE(max_m2.ok());
        EXPECT_EQ(max_m2.error().kind(), ErrorKind::Render);
        EXPECT_EQ(max_m2.error().message(), c.expected);
    }
}

const std::string kStackOverflow =
    "fused traversal stack overflowed; the scene's tree is deeper than the 48-entry stack";
const std::string kBadMoments = "fused render produced invalid frame-radiance moments";

INSTANTIATE_TEST_SUITE_P(
    Cases, FusedTileStatistics,
    ::testing::Values(
        StatisticsCase{"Empty", {}, "", 0.0f},
        StatisticsCase{"LargestM2", {{0.5f, 0.25f}, {0.5f, 2.0f}, {-0.0f, -0.0f}}, "", 2.0f},
        StatisticsCase{"Overflow", {{0.5f, 0.25f}, {0.5f, 0.25f, 1}}, "fused render traversal counters overflowed u32"},
        // The overflow check comes before the stack check of the same record.
        StatisticsCase{"OverflowBeforeStack", {{0.5f, 0.25f, 1, 1}}, "fused render traversal counters overflowed u32"},
        StatisticsCase{"StackOverflow", {{0.5f, 0.25f, 0, 1}}, kStackOverflow},
        StatisticsCase{"StackBeforeMoments", {{kTileNaN, 0.25f, 0, 1}}, kStackOverflow},
        StatisticsCase{"NegativeM2", {{0.5f, -0.001f}}, kBadMoments},
        StatisticsCase{"InfiniteMean", {{kTileInf, 0.0f}}, kBadMoments}),
    [](const ::testing::TestParamInfo<StatisticsCase>& info) { return std::string(info.param.name); });

TEST(FusedTileResults, RadianceIsTheSumOverTheSampleCountAndZeroWithoutSamples) {
    const float records[][4] = {{2.0f, 4.0f, 6.0f, 2.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.25f, 1.0f, 0.5f}};
    std::vector<std::uint8_t> bytes(sizeof(records));
    std::memcpy(bytes.data(), records, sizeof(records));
    auto radiance = render_fused::fused_accumulated_radiance(bytes, 3);
    ASSERT_TRUE(radiance.ok()) << radiance.error().message();
    // A count below 1 divides by 1.
    EXPECT_EQ(*radiance, (std::vector<float>{1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.25f, 1.0f}));

    tile_put(bytes, 16 + 4, kTileInf);
    auto refused = render_fused::fused_accumulated_radiance(bytes, 3);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "fused render produced non-finite accumulated radiance");
}

TEST(FusedTileResults, ShortReadbacksAreRefusedBeforeReading) {
    const std::vector<std::uint8_t> bytes(79);
    EXPECT_FALSE(render_fused::fused_reservoir_results(bytes, 1).ok());
    EXPECT_FALSE(render_fused::fused_statistics_max_m2(bytes, 2).ok());
    EXPECT_FALSE(render_fused::fused_accumulated_radiance(bytes, 5).ok());
}

TEST(FusedTileResults, DisplayColourClampsEachChannelAndAlphaIsOpaque) {
    // R, G, B, A per texel, as half floats.
    const float texels[][4] = {{1.5f, -0.25f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.1f, -3.0f}};
    std::vector<std::uint8_t> bytes;
    for (const auto& texel : texels)
        for (float v : texel) {
            const std::uint16_t h = foundation::util::float_to_half(v);
            bytes.push_back(static_cast<std::uint8_t>(h & 0xff));
            bytes.push_back(static_cast<std::uint8_t>(h >> 8));
        }
    // 0.5 is exact in half precision: 127.5 + 0.5 truncates to 128; 0.1 is
    // 0.0999755859375 there: 25.49 + 0.5 truncates to 25.
    EXPECT_EQ(render_fused::fused_display_rgba(bytes), (std::vector<std::uint8_t>{255, 0, 128, 255, 0, 255, 25, 255}));
}

TEST(FusedTileResults, HitKindRoundsHalvesAwayFromZeroAndClamps) {
    const std::pair<float, std::uint8_t> cases[] = {{0.0f, 0},  {2.5f, 3},    {3.49f, 3},  {4.0f, 4},
                                                    {-0.6f, 0}, {300.0f, 255}, {kTileNaN, 0}, {254.5f, 255}};
    for (const auto& [channel, kind] : cases) EXPECT_EQ(render_fused::fused_hit_kind(channel), kind) << channel;
}

}  // namespace
}  // namespace qv::trace::hybrid
