#include "render/brdf_table/split_sum_table.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/crypto/sha256.hpp"
#include "foundation/util/half_float.hpp"
#include "foundation/util/parallel_chunks.hpp"

namespace qv::render::brdf_table {
namespace {

// The table the engine's lighting uses (512 texels a side, 1024 samples) as
// the IBL cache file has always held it: the bytes the GPU kernel made on
// the software rasteriser before the table moved to the host.
constexpr std::string_view kEngineTableSha256 = "74f44734e7fe8bb001650700bb3c5beb30a80a7ba3066e851794acfc261e58bc";

float channel(const std::vector<std::uint8_t>& table, std::size_t texel, std::size_t ch) {
    const std::size_t at = texel * 8 + ch * 2;
    return foundation::util::half_to_float(static_cast<std::uint16_t>(table[at] | (table[at + 1] << 8)));
}

// Every row is integrated by exactly one thread, in the same operations,
// whatever the thread count and whichever vector width the processor has.
TEST(SplitSumTable, TheEngineTableIsTheBytesItHasAlwaysHadOnAnyThreadCount) {
    for (const unsigned threads : {1u, 3u, foundation::util::usable_thread_count()}) {
        auto table = split_sum_table_rgba16f(512, 1024, threads);
        ASSERT_TRUE(table.ok()) << table.error().full_text();
        ASSERT_EQ(table->size(), std::size_t{512} * 512 * 8);
        EXPECT_EQ(foundation::crypto::to_hex(foundation::crypto::sha256(*table)), kEngineTableSha256)
            << threads << " threads";
    }
}

struct ShapeCase {
    std::uint32_t size;
    std::uint32_t samples;
};

class SplitSumShapes : public ::testing::TestWithParam<ShapeCase> {};

// Edges that are no multiple of the lanes integrated together, and sample
// counts that are no power of two: every texel is written, the same on one
// thread as on several, and holds a split-sum pair: scale and bias in
// [0, 1], their sum (the directional albedo of a white surface) at most 1
// up to the sampling error, B and A zero.
TEST_P(SplitSumShapes, EveryTexelIsAScaleAndBiasOfAtMostOne) {
    const auto [size, samples] = GetParam();
    auto one = split_sum_table_rgba16f(size, samples, 1);
    auto several = split_sum_table_rgba16f(size, samples, 4);
    ASSERT_TRUE(one.ok() && several.ok());
    ASSERT_EQ(one->size(), std::size_t{size} * size * 8);
    EXPECT_EQ(*one, *several);
    for (std::size_t texel = 0; texel < std::size_t{size} * size; ++texel) {
        const float scale = channel(*one, texel, 0);
        const float bias = channel(*one, texel, 1);
        ASSERT_TRUE(scale >= 0.0f && scale <= 1.0f && bias >= 0.0f && bias <= 1.0f) << "texel " << texel;
        ASSERT_GT(scale + bias, 0.0f) << "texel " << texel;
        ASSERT_LE(scale + bias, 1.02f) << "texel " << texel;
        ASSERT_EQ(channel(*one, texel, 2), 0.0f);
        ASSERT_EQ(channel(*one, texel, 3), 0.0f);
    }
    if (size >= 8) {
        // A smooth surface seen head-on reflects F0 almost unchanged; a rough
        // one seen at grazing angles much less.
        const std::size_t smooth_head_on = size - 1;
        const std::size_t rough_grazing = std::size_t{size - 1} * size;
        EXPECT_GT(channel(*one, smooth_head_on, 0), 0.9f);
        EXPECT_LT(channel(*one, rough_grazing, 0) + channel(*one, rough_grazing, 1), 0.7f);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SplitSumShapes,
                         ::testing::Values(ShapeCase{1, 16}, ShapeCase{18, 100}, ShapeCase{37, 256},
                                           ShapeCase{64, 1024}));

struct RefusedCase {
    std::uint32_t size;
    std::uint32_t samples;
    std::string_view message;
};

class SplitSumRefusals : public ::testing::TestWithParam<RefusedCase> {};

// Refused before anything is allocated.
TEST_P(SplitSumRefusals, AreInvalidArguments) {
    const RefusedCase c = GetParam();
    auto table = split_sum_table_rgba16f(c.size, c.samples, 2);
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(table.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(table.error().message(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitSumRefusals,
    ::testing::Values(RefusedCase{0, 1024, "BRDF table size must be 1-4096, got 0"},
                      RefusedCase{kMaxTableSize + 1, 1024, "BRDF table size must be 1-4096, got 4097"},
                      RefusedCase{16, 0, "BRDF table sample count must be 1-65536, got 0"},
                      RefusedCase{16, kMaxSampleCount + 1, "BRDF table sample count must be 1-65536, got 65537"}));

}  // namespace
}  // namespace qv::render::brdf_table
