/*
 * Feeds packed tiles to decompress_tile with a TIFF compression code and a shape of width, height
 * and bytes per sample, whose product is the exact output size. Helpers build the input: a real
 * zlib stream, a height codec container or a byte ramp. Data that unpacks to more is cut to the
 * tile size, while short or damaged data must give an error of the expected kind and not a padded
 * tile.
 */
#include "geo/cog/tile_decompression.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>

#include "formats/height_codec/encode.hpp"

namespace qv::geo::cog {
namespace {

std::vector<std::uint8_t> zlib_compress(const std::vector<std::uint8_t>& data) {
    // compressBound gives the worst-case size; compress2 then overwrites size with the real
    // length, and the resize drops the unused tail that would otherwise follow the stream.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// A height codec container of a width x height grid: 100 + i / 2 at sample
// i, sample 7 no-data, within 0.01.
std::vector<std::uint8_t> qvxz_grid(std::uint32_t width, std::uint32_t height) {
    std::vector<float> values(std::size_t{width} * height);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 100.0f + 0.5f * float(i);
    // Needs a grid of at least eight samples; the smallest one used here is 5 x 3.
    values[7] = NAN;
    formats::height_codec::EncodeOptions options;
    options.epsilon = 0.01f;
    auto container = formats::height_codec::encode::encode_dem_with_threads(values, width, height, options, 1);
    EXPECT_TRUE(container.ok());
    return container.ok() ? *container : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    // i * 7 alone repeats every 256 bytes, since 7 * 256 is a multiple of 256. Adding i / 256
    // shifts each block by one more, so a block out of place is noticed.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

TEST(TileDecompressionTest, DeflateUnderBothCodesGivesTheTileBack) {
    const auto tile = ramp(4096);
    // 8 and 32946 are two TIFF codes for the same zlib-wrapped deflate data.
    for (std::uint16_t code : {std::uint16_t{8}, std::uint16_t{32946}}) {
        auto out = decompress_tile(zlib_compress(tile), code, {64, 64, 1});
        ASSERT_TRUE(out.ok()) << out.error().text();
        EXPECT_EQ(*out, tile) << code;
    }
}

TEST(TileDecompressionTest, OutputIsCappedAtTheTileSize) {
    // 16 MiB of zeros packs into a few kilobytes: a tile of 64 bytes must
    // not unpack all of it.
    const auto bomb = zlib_compress(std::vector<std::uint8_t>(16u << 20, 0));
    auto out = decompress_tile(bomb, 8, {8, 8, 1});
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(out->size(), 64u);
    // Code 1 is uncompressed data, and the cap holds there too: the first 64 of the 100 bytes are
    // kept.
    const auto hundred = ramp(100);
    auto stored = decompress_tile(hundred, 1, {8, 8, 1});
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(*stored, std::vector<std::uint8_t>(hundred.begin(), hundred.begin() + 64));
}

TEST(TileDecompressionTest, ShortOrBrokenTilesAreErrorsNotZeros) {
    const auto tile = ramp(4096);
    auto packed = zlib_compress(tile);
    const std::vector<std::uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    std::vector<std::uint8_t> corrupt = packed;
    corrupt[0] = 0x00;  // not a zlib header

    struct Case {
        const char* name;
        std::vector<std::uint8_t> stored;
        std::uint16_t compression;
        TileShape shape;
        CogError::Kind kind;
        std::string message;
    };
    // An empty message means that only the error kind is checked. The shape 20 x 10 x 1 asks for
    // 200 bytes of a stream that holds 100. zlib wants its first two header bytes, read as one
    // big-endian number, to be a multiple of 31, which the zeroed first byte breaks.
    const Case cases[] = {
        {"truncated deflate", truncated, 8, {64, 64, 1}, CogError::Kind::DecompressionError, ""},
        {"deflate of a smaller tile", zlib_compress(ramp(100)), 8, {20, 10, 1}, CogError::Kind::DecompressionError,
         "Decompression failed: Deflate: stream ends after 100 of 200 expected bytes"},
        {"corrupt deflate", corrupt, 8, {64, 64, 1}, CogError::Kind::DecompressionError,
         "Decompression failed: incorrect header check"},
        {"JPEG", ramp(10), 7, {10, 1, 1}, CogError::Kind::UnsupportedCompression, "Unsupported compression: 7"},
        {"height codec grid of another size", qvxz_grid(64, 64), 65003, {256, 256, 4},
         CogError::Kind::DecompressionError, "Decompression failed: QVXZ grid 64x64 does not match TIFF tile 256x256"},
        {"damaged height codec container", ramp(100), 65003, {8, 8, 4}, CogError::Kind::DecompressionError, ""},
    };
    for (const Case& c : cases) {
        auto out = decompress_tile(c.stored, c.compression, c.shape);
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error().kind(), c.kind) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(out.error().text(), c.message) << c.name;
        }
    }
}

TEST(TileDecompressionTest, HeightCodecTilesComeOutAsLittleEndianFloats) {
    auto out = decompress_tile(qvxz_grid(5, 3), 65003, {5, 3, 4});
    ASSERT_TRUE(out.ok()) << out.error().text();
    ASSERT_EQ(out->size(), 5u * 3 * 4);
    for (std::uint32_t i = 0; i < 15; ++i) {
        // The bytes are put together low byte first by shifts, so the check holds whatever the
        // byte order of the machine.
        std::uint32_t bits = 0;
        for (int b = 0; b < 4; ++b) bits |= std::uint32_t{(*out)[i * 4 + b]} << (8 * b);
        const float expected = i == 7 ? NAN : 100.0f + 0.5f * float(i);
        // NaN compares unequal to everything, itself included, so sample 7, the one qvxz_grid
        // marks, needs a check of its own.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(std::bit_cast<float>(bits))) << "no-data stays NaN";
        } else {
            EXPECT_NEAR(std::bit_cast<float>(bits), expected, 0.01f) << i;  // within the codec's epsilon
        }
    }
}

TEST(TileDecompressionTest, AnLzwTileThatEndsEarlyIsRefused) {
    // 'A', 'B', end: two bytes of a tile of four.
    const std::vector<std::uint8_t> stream{0x20, 0x90, 0xA0, 0x20};
    // LZW codes start at 9 bits, high bit first: 001000001 is 65, 001000010 is 66 and 100000001 is
    // 257, the end code. The last five bits are padding.
    auto out = decompress_tile(stream, 5, {4, 1, 1});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().text(), "Decompression failed: LZW: stream ends after 2 of 4 expected bytes");
}

}  // namespace
}  // namespace qv::geo::cog
