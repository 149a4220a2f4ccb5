// Half floats both ways: exact decoding of every kind of value (infinities,
// quiet NaNs with their payload), the instruction path agreeing with the
// portable one bit for bit, and encoding rounded to nearest even.
#include "foundation/util/half_float.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qv::foundation::util {
namespace {

TEST(HalfFloat, ConvertsEachKindOfValueExactly) {
    struct Case {
        std::uint16_t half;
        std::uint32_t float_bits;
    };
    const Case cases[] = {
        {0x3C00, 0x3F800000},  // 1.0
        {0xC000, 0xC0000000},  // -2.0
        {0x7BFF, 0x477FE000},  // 65504, the largest half
        {0x0400, 0x38800000},  // 2^-14, the smallest normal
        {0x0001, 0x33800000},  // 2^-24, the smallest subnormal
        {0x03FF, 0x387FC000},  // the largest subnormal
        {0x8000, 0x80000000},  // -0.0 keeps its sign
        {0x7C00, 0x7F800000},  // +inf
        {0xFC00, 0xFF800000},  // -inf
        {0x7E00, 0x7FC00000},  // quiet NaN
        {0x7C01, 0x7FC02000},  // signalling NaN: made quiet, payload kept
        {0xFE01, 0xFFC02000},  // negative NaN with payload
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(half_to_float(c.half)), c.float_bits) << std::hex << c.half;
    }
}

TEST(HalfFloat, EncodesRoundingToNearestEvenAndKeepsSpecialValues) {
    struct Case {
        float value;
        std::uint16_t bits;
    };
    for (const Case& c : {Case{1.0f, 0x3c00}, Case{-2.0f, 0xc000}, Case{65504.0f, 0x7bff}, Case{65520.0f, 0x7c00},
                          Case{1.0f + 1.0f / 2048.0f, 0x3c00}, Case{1.0f + 3.0f / 2048.0f, 0x3c02},
                          Case{5.9604645e-8f, 0x0001}, Case{2.9802322e-8f, 0x0000}, Case{-0.0f, 0x8000},
                          Case{std::numeric_limits<float>::infinity(), 0x7c00}}) {
        EXPECT_EQ(float_to_half(c.value), c.bits) << c.value;
    }
    EXPECT_TRUE(std::isnan(half_to_float(float_to_half(std::nanf("")))));
    for (std::uint32_t bits = 0; bits < 0x7c00; ++bits)
        ASSERT_EQ(float_to_half(half_to_float(static_cast<std::uint16_t>(bits))), bits);
}

TEST(HalfFloat, ReadsLittleEndianPairsAndIgnoresAnOddTrailingByte) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x3C, 0x00, 0xC0, 0x7F};
    const std::vector<float> floats = halves_to_floats(bytes);
    ASSERT_EQ(floats.size(), 2u);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], -2.0f);
}

TEST(HalfFloat, BothConversionPathsAgreeOnEveryHalf) {
    std::vector<std::uint8_t> all;
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        all.push_back(static_cast<std::uint8_t>(h & 0xFF));
        all.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    const std::vector<float> used = halves_to_floats(all);
    const std::vector<float> portable = halves_to_floats_portable(all);
    ASSERT_EQ(used.size(), 65536u);
    ASSERT_EQ(portable.size(), 65536u);
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(used[h]), std::bit_cast<std::uint32_t>(portable[h]))
            << "half 0x" << std::hex << h << (hardware_half_conversion() ? " (instructions)" : " (portable)");
    }
}

}  // namespace
}  // namespace qv::foundation::util
