#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/texture_codecs/bc7.hpp"

namespace qv::formats::texture_codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using bc7::Rgba;

// A mode-6 block read field by field from the format's layout, with its own
// bit reader, independent of the codec's packing.
struct Mode6Fields {
    unsigned mode_bits = 0;                    // bits 0..6
    std::array<std::array<unsigned, 2>, 4> endpoints{};  // [channel][endpoint], 7 bits each
    std::array<unsigned, 2> pbits{};
    std::array<unsigned, 16> indices{};
};

unsigned read_bits(const std::uint8_t* block, unsigned first, unsigned count) {
    unsigned value = 0;
    for (unsigned n = 0; n < count; ++n) {
        const unsigned bit = first + n;
        value |= ((block[bit / 8] >> (bit % 8)) & 1u) << n;
    }
    return value;
}

Mode6Fields read_mode6(const std::uint8_t* block) {
    Mode6Fields f;
    f.mode_bits = read_bits(block, 0, 7);
    unsigned at = 7;
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned e = 0; e < 2; ++e, at += 7) f.endpoints[c][e] = read_bits(block, at, 7);
    f.pbits = {read_bits(block, 63, 1), read_bits(block, 64, 1)};
    f.indices[0] = read_bits(block, 65, 3);
    for (unsigned i = 1; i < 16; ++i) f.indices[i] = read_bits(block, 64 + 4 * i, 4);
    return f;
}

// Texel colours by the format's interpolation rule.
std::array<Rgba, 16> reference_decode(const std::uint8_t* block) {
    static constexpr unsigned kWeights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    const Mode6Fields f = read_mode6(block);
    std::array<Rgba, 16> texels{};
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned e0 = (f.endpoints[c][0] << 1) | f.pbits[0];
            const unsigned e1 = (f.endpoints[c][1] << 1) | f.pbits[1];
            const unsigned w = kWeights[f.indices[i]];
            texels[i][c] = static_cast<std::uint8_t>(((64 - w) * e0 + w * e1 + 32) >> 6);
        }
    return texels;
}

Bytes uniform_image(std::uint32_t width, std::uint32_t height, Rgba texel) {
    Bytes rgba;
    for (std::uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), texel.begin(), texel.end());
    return rgba;
}

Bytes from_texels(const std::array<Rgba, 16>& texels) {
    Bytes rgba;
    for (const Rgba& t : texels) rgba.insert(rgba.end(), t.begin(), t.end());
    return rgba;
}

Bytes encode(const Bytes& rgba, std::uint32_t width, std::uint32_t height) {
    auto blocks = bc7::encode_bc7_rgba8(rgba, width, height);
    EXPECT_TRUE(blocks.ok()) << blocks.error().message();
    return blocks.ok() ? *blocks : Bytes{};
}

Bytes decode(const Bytes& blocks, std::uint32_t width, std::uint32_t height) {
    auto rgba = bc7::decode_bc7_rgba8(blocks, width, height);
    EXPECT_TRUE(rgba.ok()) << rgba.error().message();
    return rgba.ok() ? *rgba : Bytes{};
}

TEST(Bc7Encoder, OpaqueWhiteHasItsKnownBytes) {
    const Bytes white = uniform_image(4, 4, {255, 255, 255, 255});
    const Bytes blocks = encode(white, 4, 4);
    EXPECT_EQ(blocks, (Bytes{0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(decode(blocks, 4, 4), white);
}

struct UniformCase {
    const char* name;
    Rgba texel;
    std::array<unsigned, 4> endpoint7;
    unsigned pbit;
    Rgba decoded;
};

class Bc7UniformBlocks : public ::testing::TestWithParam<UniformCase> {};

TEST_P(Bc7UniformBlocks, StoreTheTexelAsBothEndpoints) {
    const UniformCase& c = GetParam();
    const Bytes blocks = encode(uniform_image(4, 4, c.texel), 4, 4);
    ASSERT_EQ(blocks.size(), 16u);
    const Mode6Fields f = read_mode6(blocks.data());
    EXPECT_EQ(f.mode_bits, 0x40u);
    for (unsigned ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(f.endpoints[ch][0], c.endpoint7[ch]);
        EXPECT_EQ(f.endpoints[ch][1], c.endpoint7[ch]);
    }
    EXPECT_EQ(f.pbits[0], c.pbit);
    EXPECT_EQ(f.pbits[1], c.pbit);
    for (unsigned index : f.indices) EXPECT_EQ(index, 0u);
    EXPECT_EQ(decode(blocks, 4, 4), uniform_image(4, 4, c.decoded));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bc7UniformBlocks,
    ::testing::Values(
        UniformCase{"OpaqueWhite", {255, 255, 255, 255}, {127, 127, 127, 127}, 1, {255, 255, 255, 255}},
        // Three even channels: p-bit 0, and 255 can only become 254.
        UniformCase{"OpaqueBlack", {0, 0, 0, 255}, {0, 0, 0, 127}, 0, {0, 0, 0, 254}},
        // Three odd channels: p-bit 1, the even alpha goes up by one.
        UniformCase{"MostlyOdd", {1, 3, 5, 8}, {0, 1, 2, 4}, 1, {1, 3, 5, 9}},
        UniformCase{"TwoOddTwoEven", {10, 11, 12, 13}, {5, 6, 6, 7}, 0, {10, 12, 12, 14}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two colours whose difference is orthogonal to grey: the axis search from
// grey finds nothing, and must not leave every texel on their mean. Both are
// endpoints, kept but for the p-bit's alpha (even channels: 255 becomes 254).
TEST(Bc7Encoder, DifferencesOrthogonalToGreyKeepBothColours) {
    std::array<Rgba, 16> texels{};
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = i % 2 == 0 ? Rgba{200, 100, 50, 255} : Rgba{100, 200, 50, 255};
    std::array<Rgba, 16> kept = texels;
    for (Rgba& t : kept) t[3] = 254;
    EXPECT_EQ(decode(encode(from_texels(texels), 4, 4), 4, 4), from_texels(kept));
}

// The same red-green difference beside a small blue one that grey does
// reach: the search from grey locks onto blue, which must not cost the
// block its red and green.
TEST(Bc7Encoder, AMinorDifferenceGreyReachesDoesNotHideTheMainOne) {
    const std::array<Rgba, 4> cycle{{{200, 100, 50, 255}, {100, 200, 50, 255}, {200, 100, 60, 255}, {100, 200, 60, 255}}};
    std::array<Rgba, 16> texels{};
    for (unsigned i = 0; i < 16; ++i) texels[i] = cycle[i % 4];
    const Bytes decoded = decode(encode(from_texels(texels), 4, 4), 4, 4);
    ASSERT_EQ(decoded.size(), 64u);
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned c = 0; c < 2; ++c)
            EXPECT_NEAR(decoded[4 * i + c], texels[i][c], 2) << "texel " << i << " channel " << c;
}

// A block of two independent gradients: its axis is the one the power
// iteration finds from the grey diagonal, whose bytes files and caches of
// encoded pages hold. (Starting from the widest channel finds another axis
// here after eight iterations, and other bytes.)
TEST(Bc7Encoder, AGradientBlockKeepsTheBytesOfTheGreyStart) {
    const std::array<Rgba, 16> texels{{{225, 228, 222, 200}, {222, 228, 224, 200}, {218, 228, 226, 200},
                                       {213, 228, 227, 200}, {225, 226, 224, 200}, {222, 226, 226, 200},
                                       {218, 226, 227, 200}, {213, 226, 227, 200}, {225, 223, 226, 200},
                                       {222, 223, 227, 200}, {218, 223, 227, 200}, {213, 223, 227, 200},
                                       {225, 218, 227, 200}, {222, 218, 227, 200}, {218, 218, 227, 200},
                                       {213, 218, 227, 200}}};
    EXPECT_EQ(encode(from_texels(texels), 4, 4), (Bytes{0xC0, 0xB8, 0x3A, 0x0E, 0x8F, 0xCB, 0xC9, 0x64, 0x32, 0xB9,
                                                        0x31, 0xE9, 0x41, 0xE9, 0x44, 0xEC}));
}

TEST(Bc7Encoder, TwoToneBlockUsesTheEndIndicesAndSwapsForTheAnchor) {
    std::array<Rgba, 16> texels{};
    for (unsigned i = 0; i < 16; ++i) texels[i] = i < 8 ? Rgba{0, 0, 0, 0} : Rgba{255, 255, 255, 255};
    const Bytes blocks = encode(from_texels(texels), 4, 4);
    const Mode6Fields f = read_mode6(blocks.data());
    for (unsigned c = 0; c < 4; ++c) {
        EXPECT_EQ(f.endpoints[c][0], 0u);
        EXPECT_EQ(f.endpoints[c][1], 127u);
    }
    EXPECT_EQ(f.pbits[0], 0u);
    EXPECT_EQ(f.pbits[1], 1u);
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(f.indices[i], i < 8 ? 0u : 15u) << i;
    EXPECT_EQ(decode(blocks, 4, 4), from_texels(texels));

    // White first: texel 0 would take index 15, so the endpoints change
    // places and the block still decodes exactly.
    std::array<Rgba, 16> swapped{};
    for (unsigned i = 0; i < 16; ++i) swapped[i] = texels[(i + 8) % 16];
    const Bytes swapped_blocks = encode(from_texels(swapped), 4, 4);
    const Mode6Fields g = read_mode6(swapped_blocks.data());
    EXPECT_LT(g.indices[0], 8u);
    EXPECT_EQ(decode(swapped_blocks, 4, 4), from_texels(swapped));
}

TEST(Bc7Encoder, OneTexelImageIsAUniformBlock) {
    const Bytes texel{12, 34, 56, 78};
    const Bytes blocks = encode(texel, 1, 1);
    EXPECT_EQ(blocks, encode(uniform_image(4, 4, {12, 34, 56, 78}), 4, 4));
    EXPECT_EQ(decode(blocks, 1, 1), texel);
}

// Texels on one line through colour space: every channel an affine function
// of s = 2x + 3y (s stays below 45 for the sizes used here).
Bytes ramp_image(std::uint32_t width, std::uint32_t height) {
    Bytes rgba;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t s = 2 * x + 3 * y;
            rgba.push_back(static_cast<std::uint8_t>(10 + 5 * s));
            rgba.push_back(static_cast<std::uint8_t>(200 - 3 * s));
            rgba.push_back(static_cast<std::uint8_t>(20 + 2 * s));
            rgba.push_back(static_cast<std::uint8_t>(255 - s));
        }
    return rgba;
}

TEST(Bc7Encoder, PartialBlocksRepeatTheLastColumnAndRow) {
    const Bytes rgba = ramp_image(6, 5);
    Bytes padded;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::size_t from = (std::min(y, 4u) * 6 + std::min(x, 5u)) * 4;
            padded.insert(padded.end(), rgba.begin() + from, rgba.begin() + from + 4);
        }
    const Bytes blocks = encode(rgba, 6, 5);
    EXPECT_EQ(blocks.size(), 64u);
    EXPECT_EQ(blocks, encode(padded, 8, 8));

    const Bytes decoded = decode(blocks, 6, 5);
    const Bytes padded_decoded = decode(blocks, 8, 8);
    ASSERT_EQ(decoded.size(), 120u);
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 6; ++x)
            for (unsigned c = 0; c < 4; ++c)
                EXPECT_EQ(decoded[(y * 6 + x) * 4 + c], padded_decoded[(y * 8 + x) * 4 + c]);
}

TEST(Bc7Encoder, RampsRoundTripCloselyAndDecodeByTheFormatsRules) {
    const std::uint32_t width = 11;
    const std::uint32_t height = 9;
    const Bytes rgba = ramp_image(width, height);
    const Bytes blocks = encode(rgba, width, height);
    EXPECT_EQ(blocks, encode(rgba, width, height));  // same input, same bytes

    // The codec's decoder agrees with the layout read independently.
    const Bytes decoded = decode(blocks, width, height);
    for (std::size_t b = 0; b < blocks.size() / 16; ++b) {
        const auto by_rules = reference_decode(blocks.data() + 16 * b);
        const std::uint32_t bx = static_cast<std::uint32_t>(b % 3);
        const std::uint32_t by = static_cast<std::uint32_t>(b / 3);
        for (unsigned i = 0; i < 16; ++i) {
            const std::uint32_t x = 4 * bx + i % 4;
            const std::uint32_t y = 4 * by + i / 4;
            if (x >= width || y >= height) continue;
            for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(decoded[(y * width + x) * 4 + c], by_rules[i][c]);
        }
        EXPECT_LT(read_mode6(blocks.data() + 16 * b).indices[0], 8u);
    }
    // Texels of a block on one line in colour space: the fit loses only the
    // quantisation to 16 steps and 7-bit endpoints.
    for (std::size_t i = 0; i < rgba.size(); ++i)
        EXPECT_LE(std::abs(int{decoded[i]} - int{rgba[i]}), 3) << "byte " << i;
}

TEST(Bc7Decoder, RefusesOtherModesAfterValidBlocks) {
    Bytes blocks = encode(uniform_image(8, 4, {1, 2, 3, 4}), 8, 4);
    ASSERT_EQ(blocks.size(), 32u);
    blocks[16] = 0x20;  // mode 5
    const auto result = bc7::decode_bc7_rgba8(blocks, 8, 4);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "BC7 decoder supports deterministic mode-6 blocks only");
}

TEST(Bc7Codec, RefusalsNameTheLengthsOrTheSizes) {
    const Bytes input(12, 0);
    EXPECT_EQ(bc7::encode_bc7_rgba8(input, 2, 2).error().message(), "BC7 input mismatch: got 12 bytes, expected 16");
    EXPECT_EQ(bc7::decode_bc7_rgba8(input, 5, 5).error().message(),
              "BC7 block payload mismatch: got 12 bytes, expected 64");
    for (const auto& [w, h] : {std::pair{0u, 4u}, std::pair{4u, 0u}}) {
        for (std::size_t length : {0u, 16u, 64u}) {
            const Bytes any(length, 0);
            EXPECT_EQ(bc7::encode_bc7_rgba8(any, w, h).error().message(), "BC7 dimensions must be non-zero");
            EXPECT_EQ(bc7::decode_bc7_rgba8(any, w, h).error().message(), "BC7 dimensions must be non-zero");
        }
    }
    EXPECT_EQ(bc7::encode_bc7_rgba8(input, 2, 2).error().kind(), ErrorKind::InvalidArgument);
}

}  // namespace
}  // namespace qv::formats::texture_codecs
