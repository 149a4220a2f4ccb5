/*
 * Tests the BC4 single-channel block codec and BC5, which stores an RG8 image as one BC4 block for
 * red followed by one for green per 4 x 4 texels. The palette and block tests fix the rounding,
 * the tie rule and the index layout that the image tests then build on. Whole images go through
 * encode and decode, including sizes that are not multiples of four. The last tests pin the exact
 * refusal messages, and with them the order in which length and dimensions are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/texture_codecs/bc4.hpp"
#include "formats/texture_codecs/bc5.hpp"

namespace qv::formats::texture_codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The 3-bit index of texel i, read straight from the block's 48-bit field.
unsigned bc4_index(const std::uint8_t* block, unsigned texel) {
    std::uint64_t field = 0;
    // Bytes 2 to 7 form one little-endian number, so an index may straddle two bytes: texel 2
    // takes bits 6 to 8, two from block[2] and one from block[3].
    for (unsigned b = 0; b < 6; ++b) field |= std::uint64_t{block[2 + b]} << (8 * b);
    return static_cast<unsigned>((field >> (3 * texel)) & 7);
}

// An RG8 image whose channels vary smoothly, R along x and G along y.
Bytes rg_gradient(std::uint32_t width, std::uint32_t height) {
    Bytes rg;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Sums wrap at 256, so the gradient has jumps: in row 0, x = 6 gives 222 but x = 7
            // gives 259, stored as 3. Some blocks therefore span a wide range.
            rg.push_back(static_cast<std::uint8_t>((x * 37 + y * 3) % 256));
            rg.push_back(static_cast<std::uint8_t>((y * 29 + x * 5 + 11) % 256));
        }
    return rg;
}

TEST(Bc4Palette, EightValueModeFollowsTheSevenths) {
    // With the first endpoint larger, entries 2 to 7 step from it to the second in sevenths,
    // rounded to nearest: 6 * 255 / 7 = 218.57 gives 219, and 255 / 7 = 36.43 gives 36.
    EXPECT_EQ(bc4::palette(255, 0), (bc4::Palette{255, 0, 219, 182, 146, 109, 73, 36}));
}

TEST(Bc4Palette, SixValueModeEndsInZeroAndFull) {
    // red0 <= red1: four interpolated fifths, then 0 and 255.
    EXPECT_EQ(bc4::palette(10, 60), (bc4::Palette{10, 60, 20, 30, 40, 50, 0, 255}));
    // The six index bytes not named here start as zero, so texels that are not set below take
    // index 0.
    bc4::Block block{10, 60};
    // Texel 0 takes index 6, texel 1 index 7, the others index 0.
    block[2] = 6 | (7 << 3);
    const auto values = bc4::decode_block(block);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 255);
    EXPECT_EQ(values[2], 10);
}

TEST(Bc4Encoder, PicksTheNearestEntryAndTheLowerIndexOnATie) {
    // The extremes 0 and 255 become the endpoints, larger first, which selects the eight-value
    // palette of the test above. Value 0 is then entry 1, not entry 0.
    bc4::BlockValues values{};
    values.fill(0);
    values[1] = 255;
    values[2] = 128;  // 18 from entry 4 (146), 19 from entry 5 (109)
    values[3] = 237;  // 18 from entry 0 (255) and from entry 2 (219)
    const auto block = bc4::encode_block(values);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(bc4_index(block.data(), 0), 1u);
    EXPECT_EQ(bc4_index(block.data(), 1), 0u);
    EXPECT_EQ(bc4_index(block.data(), 2), 4u);
    EXPECT_EQ(bc4_index(block.data(), 3), 0u);
}

TEST(Bc4Encoder, AFlatBlockHasEqualEndpointsAndIndexZero) {
    bc4::BlockValues values{};
    values.fill(77);
    // Equal endpoints select the six-value mode, where index 0 still yields 77 exactly.
    EXPECT_EQ(bc4::encode_block(values), (bc4::Block{77, 77, 0, 0, 0, 0, 0, 0}));
}

TEST(Bc5Codec, UniformMidGreyBlockHasItsKnownBytes) {
    const Bytes rg(32, 128);
    const auto blocks = bc5::encode_bc5_rg8(rg, 4, 4);
    ASSERT_TRUE(blocks.ok());
    // Red's eight bytes come first, then green's. Both channels are 128 here, so only the next
    // test, with 200 and 9, would notice a swap.
    EXPECT_EQ(*blocks, (Bytes{0x80, 0x80, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0}));
    const auto decoded = bc5::decode_bc5_rg8(*blocks, 4, 4);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, rg);
}

TEST(Bc5Codec, OneTexelImageFillsTheWholeBlock) {
    const Bytes rg{200, 9};
    const auto blocks = bc5::encode_bc5_rg8(rg, 1, 1);
    ASSERT_TRUE(blocks.ok());
    EXPECT_EQ(*blocks, (Bytes{200, 200, 0, 0, 0, 0, 0, 0, 9, 9, 0, 0, 0, 0, 0, 0}));
    const auto decoded = bc5::decode_bc5_rg8(*blocks, 1, 1);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, rg);
}

TEST(Bc5Codec, PartialBlocksRepeatTheLastColumnAndRow) {
    // 5 x 3: two blocks side by side. Encoding equals that of the 8 x 4 image
    // made by repeating column 4 and row 2.
    const Bytes rg = rg_gradient(5, 3);
    Bytes padded;
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Clamping the coordinates repeats the edge: padded texel (7, 3) reads source texel
            // (4, 2), at byte (2 * 5 + 4) * 2 = 28.
            const std::size_t from = (std::min(y, 2u) * 5 + std::min(x, 4u)) * 2;
            padded.push_back(rg[from]);
            padded.push_back(rg[from + 1]);
        }
    const auto blocks = bc5::encode_bc5_rg8(rg, 5, 3);
    const auto padded_blocks = bc5::encode_bc5_rg8(padded, 8, 4);
    ASSERT_TRUE(blocks.ok());
    ASSERT_TRUE(padded_blocks.ok());
    EXPECT_EQ(blocks->size(), 32u);
    EXPECT_EQ(*blocks, *padded_blocks);

    const auto decoded = bc5::decode_bc5_rg8(*blocks, 5, 3);
    // The padded image serves as the reference for cropping: the same texel lies at row stride 5
    // in one result and 8 in the other.
    const auto padded_decoded = bc5::decode_bc5_rg8(*padded_blocks, 8, 4);
    ASSERT_TRUE(decoded.ok());
    ASSERT_TRUE(padded_decoded.ok());
    ASSERT_EQ(decoded->size(), 30u);
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            for (unsigned c = 0; c < 2; ++c)
                EXPECT_EQ((*decoded)[(y * 5 + x) * 2 + c], (*padded_decoded)[(y * 8 + x) * 2 + c]);
}

TEST(Bc5Codec, RoundTripStaysWithinHalfAPaletteStep) {
    const std::uint32_t width = 13;
    const std::uint32_t height = 10;
    const Bytes rg = rg_gradient(width, height);
    const auto blocks = bc5::encode_bc5_rg8(rg, width, height);
    ASSERT_TRUE(blocks.ok());
    EXPECT_EQ(*blocks, *bc5::encode_bc5_rg8(rg, width, height));  // same input, same bytes
    const auto decoded = bc5::decode_bc5_rg8(*blocks, width, height);
    ASSERT_TRUE(decoded.ok());
    ASSERT_EQ(decoded->size(), rg.size());
    // The eight-value palette splits each block's range into seven steps:
    // the nearest entry is at most half a step (plus rounding) away.
    for (std::uint32_t by = 0; by < (height + 3) / 4; ++by)
        for (std::uint32_t bx = 0; bx < (width + 3) / 4; ++bx)
            for (unsigned c = 0; c < 2; ++c) {
                // Starting from the opposite extremes lets the first texel set both limits. The
                // loops stop at the image edge, which loses nothing, since padding only repeats
                // texels already counted.
                int lo = 255;
                int hi = 0;
                for (std::uint32_t y = 4 * by; y < std::min(4 * by + 4, height); ++y)
                    for (std::uint32_t x = 4 * bx; x < std::min(4 * bx + 4, width); ++x) {
                        lo = std::min<int>(lo, rg[(y * width + x) * 2 + c]);
                        hi = std::max<int>(hi, rg[(y * width + x) * 2 + c]);
                    }
                // Half of one seventh is a fourteenth of the range; the added 1 covers the
                // truncated division and the palette's rounding. For red in the block at x 4 to 7,
                // y 0 to 3, values run from 3 to 231, so the bound is 228 / 14 + 1 = 17.
                const int bound = (hi - lo) / 14 + 1;
                for (std::uint32_t y = 4 * by; y < std::min(4 * by + 4, height); ++y)
                    for (std::uint32_t x = 4 * bx; x < std::min(4 * bx + 4, width); ++x) {
                        const std::size_t at = (y * width + x) * 2 + c;
                        EXPECT_LE(std::abs(int{(*decoded)[at]} - int{rg[at]}), bound) << x << "," << y << " c" << c;
                    }
            }
}

// One refused call: `encode` picks the direction, `length` is the size of a zero-filled input, and
// `message` must match in full. `name` becomes part of the test's name, so it must be unique and
// alphanumeric.
struct Bc5Refusal {
    const char* name;
    bool encode;
    std::size_t length;
    std::uint32_t width;
    std::uint32_t height;
    const char* message;
};

class Bc5Refusals : public ::testing::TestWithParam<Bc5Refusal> {};

TEST_P(Bc5Refusals, NameTheLengthsOrTheSizes) {
    const Bc5Refusal& c = GetParam();
    const Bytes input(c.length, 0);
    const auto result = c.encode ? bc5::encode_bc5_rg8(input, c.width, c.height)
                                 : bc5::decode_bc5_rg8(input, c.width, c.height);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(result.error().message(), c.message);
}

// The length is compared before the dimensions: zero height with 16 bytes reports a mismatch
// against 0, while a zero width with no bytes passes that comparison and meets the dimension
// refusal. In the huge case each side has 2^30 blocks, so the payload is 2^60 * 16 = 2^64 bytes;
// wrapped to 64 bits that would be 0 and would match the empty input.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bc5Refusals,
    ::testing::Values(
        Bc5Refusal{"EncodeShortInput", true, 31, 4, 4, "BC5 input mismatch: got 31 bytes, expected 32"},
        Bc5Refusal{"DecodeFiveByFive", false, 48, 5, 5, "BC5 block payload mismatch: got 48 bytes, expected 64"},
        Bc5Refusal{"EncodeZeroWidth", true, 0, 0, 4, "BC4 dimensions must be non-zero"},
        Bc5Refusal{"DecodeZeroWidth", false, 0, 0, 4, "BC4 dimensions must be non-zero"},
        Bc5Refusal{"DecodeZeroHeightWithBytes", false, 16, 4, 0, "BC5 block payload mismatch: got 16 bytes, expected 0"},
        Bc5Refusal{"EncodeZeroHeightWithBytes", true, 2, 1, 0, "BC5 input mismatch: got 2 bytes, expected 0"},
        // A size whose byte count passes 64 bits is named exactly, not wrapped.
        Bc5Refusal{"DecodeHugeImage", false, 0, 4294967295u, 4294967295u,
                   "BC5 block payload mismatch: got 0 bytes, expected 18446744073709551616"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bc4Channel, RefusalsNameStrideAndChannel) {
    const Bytes input(5, 0);
    // The input is interleaved, so 2 x 2 texels at stride 2 need 8 bytes although one channel is
    // read. Decoding also expects 8, but there it is the size of one block.
    const auto encoded = bc4::encode_channel(input, 2, 2, bc4::RgChannel::G);
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error().message(), "BC4 input mismatch: got 5 bytes, expected 8 (stride=2, channel=1)");
    const auto decoded = bc4::decode_channel(input, 2, 2);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message(), "BC4 block payload mismatch: got 5 bytes, expected 8");
    // Empty inputs match the expected length of 0, so these calls get as far as the dimension
    // check.
    EXPECT_EQ(bc4::encode_channel({}, 3, 0, bc4::RgChannel::R).error().message(), "BC4 dimensions must be non-zero");
    EXPECT_EQ(bc4::decode_channel({}, 0, 3).error().message(), "BC4 dimensions must be non-zero");
}

}  // namespace
}  // namespace qv::formats::texture_codecs
