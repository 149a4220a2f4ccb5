/*
 * Checks how channel samples stored as halves, floats or unsigned integers become 32-bit floats.
 * Each test wraps a plain array in the matching sample type, passes it to samples_to_f32 and
 * compares the result in order. Bit patterns are compared where == cannot tell, as with negative
 * zero and NaN.
 */
#include "formats/files/exr_samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qv::formats::files {
namespace {

std::uint32_t bits_of(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(SamplesToF32, HalfSamplesConvertExactly) {
    const std::uint16_t half[] = {0x3C00, 0xC000, 0x0001, 0x03FF, 0x7BFF, 0x7C00, 0xFC00, 0x8000, 0x7E00};
    const auto out = samples_to_f32(HalfSamples{half});
    ASSERT_EQ(out.size(), std::size(half));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -2.0f);
    EXPECT_EQ(out[2], std::ldexp(1.0f, -24));           // smallest subnormal
    EXPECT_EQ(out[3], std::ldexp(1023.0f, -24));        // largest subnormal
    EXPECT_EQ(out[4], 65504.0f);                         // largest finite
    EXPECT_EQ(out[5], std::numeric_limits<float>::infinity());
    EXPECT_EQ(out[6], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(bits_of(out[7]), 0x80000000u);             // negative zero keeps its sign
    EXPECT_TRUE(std::isnan(out[8]));
}

TEST(SamplesToF32, FloatSamplesAreCopiedBitForBit) {
    // NaN never equals itself, so the payload is built from bits and checked as bits. A conversion
    // that did arithmetic could alter it.
    float nan_with_payload;
    const std::uint32_t payload = 0x7FC01234;
    std::memcpy(&nan_with_payload, &payload, 4);
    const float values[] = {0.1f, -3.0e38f, nan_with_payload};
    const auto out = samples_to_f32(FloatSamples{values});
    ASSERT_EQ(out.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bits_of(out[i]), bits_of(values[i]));
}

TEST(SamplesToF32, UintSamplesRoundToNearestEven) {
    const std::uint32_t values[] = {0, 16777216, 16777217, 16777219, 4294967295u};
    const auto out = samples_to_f32(UintSamples{values});
    // Floats above 2^24 are 2 apart. 16777217 lies midway and goes down to 16777216, while
    // 16777219 goes up to 16777220, the neighbour with an even mantissa. The largest value rounds
    // up to 2^32.
    EXPECT_EQ(out, (std::vector<float>{0.0f, 16777216.0f, 16777216.0f, 16777220.0f, 4294967296.0f}));
}

TEST(SamplesToF32, EmptyChannelGivesNoFloats) {
    EXPECT_TRUE(samples_to_f32(HalfSamples{}).empty());
}

}  // namespace
}  // namespace qv::formats::files
