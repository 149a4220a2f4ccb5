// Stripping the 256-byte row padding of texture copies, for any texel size.
#include <gtest/gtest.h>

#include "gpu/webgpu/texture_readback.hpp"

namespace qv::gpu {
namespace {

constexpr std::uint8_t kPadding = 0xEE;

// Neighbouring texels differ by 7 along a row and by 31 down a column, so a row copied from a
// wrong offset shows up. Values wrap modulo 256: x 64, y 2, byte 3 gives 448 + 62 + 3 = 513,
// stored as 1.
std::uint8_t texel_byte(std::uint32_t x, std::uint32_t y, std::uint32_t byte) {
    return static_cast<std::uint8_t>(x * 7 + y * 31 + byte);
}

// A copy buffer as the GPU writes it: each row at a multiple of the stride,
// padding filled with a marker.
std::vector<std::uint8_t> padded_image(std::uint32_t width, std::uint32_t height, std::uint32_t texel_size,
                                       bool pad_last_row = true) {
    // The stride comes from the function under test, so the expected strides in the table below
    // are literals that check it independently.
    const std::uint64_t stride = padded_bytes_per_row(width, texel_size);
    std::vector<std::uint8_t> padded(stride * height, kPadding);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint32_t b = 0; b < texel_size; ++b) padded[stride * y + x * texel_size + b] = texel_byte(x, y, b);
    // Drops the padding after the last row only: 65x3 RGBA8 keeps 2 * 512 + 260 = 1284 bytes. The
    // height must be at least 1 here, because height - 1 is unsigned and would wrap at 0.
    if (!pad_last_row) padded.resize(stride * (height - 1) + std::uint64_t{width} * texel_size);
    return padded;
}

std::vector<std::uint8_t> tight_image(std::uint32_t width, std::uint32_t height, std::uint32_t texel_size) {
    std::vector<std::uint8_t> tight;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint32_t b = 0; b < texel_size; ++b) tight.push_back(texel_byte(x, y, b));
    return tight;
}

TEST(PaddedRowsTest, StripsPaddingForEachTexelSize) {
    const struct {
        const char* name;
        std::uint32_t texel_size, width, height;
        // The row size rounded up to a multiple of 256: 65 * 4 = 260 becomes 512, while 64 * 4 =
        // 256 is already a multiple and stays.
        std::uint64_t stride;
    } cases[] = {
        {"RGBA8, 65 wide", 4, 65, 3, 512},
        {"RGBA8, exactly 256 bytes wide", 4, 64, 2, 256},
        {"RGBA16F, 33 wide", 8, 33, 3, 512},
        {"RGBA16F, 1 wide", 8, 1, 4, 256},
        {"RGBA32F, 17 wide", 16, 17, 2, 512},
        {"RGBA32F, 16 wide", 16, 16, 3, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(padded_bytes_per_row(c.width, c.texel_size), c.stride);
        auto tight = tight_rows_from_padded(padded_image(c.width, c.height, c.texel_size), c.width, c.height,
                                            c.texel_size);
        ASSERT_TRUE(tight.ok()) << tight.error().display();
        EXPECT_EQ(*tight, tight_image(c.width, c.height, c.texel_size));
    }
}

TEST(PaddedRowsTest, LastRowMayComeWithoutItsPadding) {
    auto tight = tight_rows_from_padded(padded_image(65, 3, 4, false), 65, 3, 4);
    ASSERT_TRUE(tight.ok()) << tight.error().display();
    EXPECT_EQ(*tight, tight_image(65, 3, 4));
}

TEST(PaddedRowsTest, TooShortBufferIsAReadbackError) {
    // Without its last padding the image takes 2 * 512 + 33 * 8 = 1288 bytes, the least that is
    // accepted, so removing a single byte tests the exact limit.
    auto padded = padded_image(33, 3, 8, false);
    padded.pop_back();
    auto tight = tight_rows_from_padded(padded, 33, 3, 8);
    ASSERT_FALSE(tight.ok());
    EXPECT_EQ(tight.error().kind(), ErrorKind::Readback);
    EXPECT_NE(tight.error().message().find("holds 1287 bytes but 33x3 texels of 8 bytes need 1288"),
              std::string::npos)
        << tight.error().message();
}

TEST(PaddedRowsTest, EmptyImagesAndZeroTexelSize) {
    // With no rows no bytes are needed, so an empty buffer is a success with an empty result, even
    // though the width is 65.
    auto no_rows = tight_rows_from_padded({}, 65, 0, 4);
    ASSERT_TRUE(no_rows.ok());
    EXPECT_TRUE(no_rows->empty());
    // The buffer holds real data, so the error can only come from the texel size of 0.
    auto zero_texel = tight_rows_from_padded(padded_image(4, 1, 4), 4, 1, 0);
    ASSERT_FALSE(zero_texel.ok());
    EXPECT_EQ(zero_texel.error().kind(), ErrorKind::Readback);
}

}  // namespace
}  // namespace qv::gpu
