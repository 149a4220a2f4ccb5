// Half-float texel blocks widen exactly, the decoders keep whole blocks and
// the channels asked for, and a tile's rows land at its place and nowhere
// else.
#include "trace/hybrid/half_blocks.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/util/half_float.hpp"

namespace qv::trace::hybrid {
namespace {

// One RGBA16F block per pixel, the halves given.
std::vector<std::uint8_t> blocks(std::initializer_list<std::uint16_t> halves) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t h : halves) {
        bytes.push_back(static_cast<std::uint8_t>(h & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    return bytes;
}

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(HalfBlocks, SpecialHalvesWidenToTheirExactFloats) {
    struct Case {
        std::uint16_t half;
        std::uint32_t expected_bits;
    };
    const Case cases[] = {
        {0x3C00, 0x3F800000u},  // 1.0
        {0x8000, 0x80000000u},  // -0.0
        {0x7C00, 0x7F800000u},  // +inf
        {0xFC00, 0xFF800000u},  // -inf
        {0x7C01, 0x7FC02000u},  // quiet NaN, payload bit 0 at bit 13
        {0x7D00, 0x7FE00000u},  // signalling half NaN comes out quiet
        {0x0001, 0x33800000u},  // 2^-24
        {0x03FF, bits(0.000060975552f)},
    };
    for (const Case& c : cases) {
        const std::vector<float> rgba = render_fused::decode_f16(blocks({c.half, c.half, c.half, c.half}), 4);
        ASSERT_EQ(rgba.size(), 4u);
        for (float v : rgba) EXPECT_EQ(bits(v), c.expected_bits) << std::hex << c.half;
    }
    EXPECT_EQ(render_fused::decode_f16(blocks({0x03FF, 0, 0, 0}), 1)[0], 0.000060975552f);
}

// Every pattern through the block decoder agrees with the portable
// conversion (the decoder takes the processor's instructions where present).
TEST(HalfBlocks, AllPatternsAgreeWithThePortableWidening) {
    std::vector<std::uint8_t> bytes(65536 * 2);
    for (std::uint32_t h = 0; h < 65536; ++h) {
        bytes[2 * h] = static_cast<std::uint8_t>(h & 0xff);
        bytes[2 * h + 1] = static_cast<std::uint8_t>(h >> 8);
    }
    const std::vector<float> decoded = render_fused::decode_f16(bytes, 4);
    const std::vector<float> portable = foundation::util::halves_to_floats_portable(bytes);
    ASSERT_EQ(decoded.size(), 65536u);
    for (std::uint32_t h = 0; h < 65536; ++h) ASSERT_EQ(bits(decoded[h]), bits(portable[h])) << std::hex << h;
}

TEST(HalfBlocks, DecodersKeepWholeBlocksAndTheirChannels) {
    // Two pixels: (1, 2, -2, 0.5) and (0, -0, inf, 1), then 4 stray bytes.
    std::vector<std::uint8_t> bytes = blocks({0x3C00, 0x4000, 0xC000, 0x3800, 0x0000, 0x8000, 0x7C00, 0x3C00});
    const std::vector<float> rgb = {1.0f, 2.0f, -2.0f, 0.0f, -0.0f, INFINITY};
    EXPECT_EQ(render_fused::decode_f16(bytes, 3), rgb);
    bytes.insert(bytes.end(), {1, 2, 3, 4});
    EXPECT_EQ(render_fused::decode_f16(bytes, 3), rgb);
    EXPECT_EQ(render_fused::decode_f16(bytes, 4).size(), 8u);
    EXPECT_EQ(render_fused::decode_f16(bytes, 1), (std::vector<float>{1.0f, 0.0f}));

    // Fewer bytes than the 2 x 2 image: as many pixels as arrived.
    EXPECT_EQ(render_terrain::f16_bytes_to_rgb(bytes, 2, 2), rgb);
    EXPECT_TRUE(render_terrain::f16_bytes_to_rgb({}, 4096, 4096).empty());
}

TEST(HalfBlocks, ATileIsCopiedIntoItsRowsOnly) {
    // 4 x 4 RGBA8 image; a 2 x 2 tile at (1, 1).
    std::vector<std::uint8_t> image(64, 0);
    const std::vector<std::uint8_t> tile = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    render_fused::blit_rows<std::uint8_t>(image, tile, 4, 4, {1, 1, 2, 2});
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (i >= 20 && i < 28) {
            EXPECT_EQ(image[i], tile[i - 20]) << i;
        } else if (i >= 36 && i < 44) {
            EXPECT_EQ(image[i], tile[i - 36 + 8]) << i;
        } else {
            EXPECT_EQ(image[i], 0) << i;
        }
    }

    std::vector<std::uint8_t> untouched(64, 0);
    render_fused::blit_rows<std::uint8_t>(untouched, tile, 4, 4, {1, 1, 2, 0});
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(64, 0));

    // A tile reaching past the image's last row stops before it; the float
    // planes follow the same rule.
    std::vector<float> plane(4, 0.0f);
    const std::vector<float> values = {1.0f, 2.0f, 3.0f, 4.0f};
    render_fused::blit_rows<float>(plane, values, 1, 2, {0, 1, 2, 2});
    EXPECT_EQ(plane, (std::vector<float>{0.0f, 0.0f, 1.0f, 2.0f}));
}

}  // namespace
}  // namespace qv::trace::hybrid
