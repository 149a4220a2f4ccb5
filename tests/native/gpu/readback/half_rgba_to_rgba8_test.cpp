/*
 * Checks the conversion of a half-float RGBA readback into tightly packed 8-bit RGBA. Single
 * channels are tested for clamping and rounding, then a padded two-row image for its addressing
 * and alpha, and last the smallest buffer the conversion accepts.
 */
#include "gpu/readback/half_rgba_to_rgba8.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "foundation/util/half_float.hpp"

namespace qv::gpu::readback {
namespace {

// Stores the low byte first, the order in which the conversion reads its channels.
void put_half(std::vector<std::uint8_t>& bytes, std::size_t offset, float value) {
    const std::uint16_t h = foundation::util::float_to_half(value);
    bytes[offset] = static_cast<std::uint8_t>(h & 0xff);
    bytes[offset + 1] = static_cast<std::uint8_t>(h >> 8);
}

TEST(HalfRgbaToRgba8, ChannelsClampScaleAndRoundHalfUp) {
    const float inf = std::numeric_limits<float>::infinity();
    // A channel is clamped to 0..1, scaled by 255 and rounded half up: 0.5 gives 127.5 and becomes
    // 128, and 0.002 gives 0.51 and becomes 1.
    const std::pair<float, int> cases[] = {
        {0.5f, 128}, {1.0f, 255}, {inf, 255}, {-1.0f, 0}, {-inf, 0}, {0.002f, 1}, {0.0f, 0}, {2.0f, 255},
    };
    for (const auto& [value, byte] : cases)
        EXPECT_EQ(half_channel_to_byte(foundation::util::float_to_half(value)), byte) << value;
    // Raw bits are used for NaN, which has no place in the clamping order and must come out as 0
    // with either sign.
    EXPECT_EQ(half_channel_to_byte(0x7e00), 0) << "NaN";
    EXPECT_EQ(half_channel_to_byte(0xfe00), 0) << "negative NaN";
}

TEST(HalfRgbaToRgba8, RowsLosePaddingAndAlphaIsAlwaysOpaque) {
    constexpr std::uint32_t width = 33, height = 2;
    // 33 pixels of 8 bytes take 264 bytes, which the 256-byte row alignment raises to 512.
    ASSERT_EQ(half_rgba_row_pitch(width), 512u);
    std::vector<std::uint8_t> padded(512 * height, 0xff);  // padding and alpha full of NaN bits
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows advance by the padded pitch, not by 264 bytes. Reading the second row at 264
            // would hit padding.
            const std::size_t at = y * 512 + x * 8;
            put_half(padded, at, x / 32.0f);
            put_half(padded, at + 2, y == 0 ? 0.5f : 1.0f);
            put_half(padded, at + 4, -1.0f);
            put_half(padded, at + 6, 0.0f);  // a transparent alpha is not read
        }
    auto rgba = half_rgba_rows_to_rgba8(padded, width, height);
    ASSERT_TRUE(rgba.ok()) << rgba.error().display();
    ASSERT_EQ(rgba.value().size(), std::size_t{width} * height * 4);
    // In the packed output this pixel has index 33 + 32 = 65, so it starts at byte 260.
    const std::uint8_t* second_row_last = rgba.value().data() + (width + width - 1) * 4;
    EXPECT_EQ(second_row_last[0], 255);  // 32 / 32
    EXPECT_EQ(second_row_last[1], 255);
    EXPECT_EQ(second_row_last[2], 0);
    EXPECT_EQ(second_row_last[3], 255);
    const std::uint8_t* first_row_second = rgba.value().data() + 4;
    EXPECT_EQ(first_row_second[0], 8);  // 1/32 * 255 + 0.5 = 8.47
    EXPECT_EQ(first_row_second[1], 128);
    // Alpha is 255 everywhere although the source held 0.
    for (std::size_t i = 3; i < rgba.value().size(); i += 4) ASSERT_EQ(rgba.value()[i], 255) << i;
}

TEST(HalfRgbaToRgba8, ABufferTooShortIsAReadbackError) {
    // The last row need not carry its padding: 512 + 33 * 8 bytes suffice.
    std::vector<std::uint8_t> exact(512 + 33 * 8, 0);
    EXPECT_TRUE(half_rgba_rows_to_rgba8(exact, 33, 2).ok());
    // One byte below the minimum: 512 + 264 = 776 passes and 775 must fail.
    exact.pop_back();
    auto short_one = half_rgba_rows_to_rgba8(exact, 33, 2);
    ASSERT_FALSE(short_one.ok());
    EXPECT_EQ(short_one.error().kind(), ErrorKind::Readback);
    EXPECT_EQ(short_one.error().message(), "half-float readback holds 775 bytes, the 33x2 image needs 776");
}

}  // namespace
}  // namespace qv::gpu::readback
