/*
 * Feeds decompress_tile streams whose unpacked content is known and checks the bytes, the cap on
 * the output size, and the kind and text of errors. Deflate input is made on the spot by
 * compressing a predictable ramp with zlib, while the LZW stream is spelled out by hand.
 */
#include "cog/tile_decompression.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace qv::cog {
namespace {

// compressBound gives the worst-case size for the buffer; compress2 then overwrites size with the
// length really used, and the resize drops the unused tail, which would otherwise trail the
// stream.
std::vector<std::uint8_t> zlib_compress(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// The i / 256 term shifts each block of 256 bytes by one, so blocks do not repeat: byte 0 is 0,
// while byte 256 is 1792 + 1, which wraps to 1. A tile put together from the wrong block would
// show.
std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

TEST(TileDecompressionTest, DeflateUnderBothCodesGivesTheTileBack) {
    const auto tile = ramp(4096);
    // TIFF has two codes for the same zlib stream: 8, and the older 32946.
    for (std::uint16_t code : {std::uint16_t{8}, std::uint16_t{32946}}) {
        auto out = decompress_tile(zlib_compress(tile), code, tile.size());
        ASSERT_TRUE(out.ok()) << out.error().text();
        EXPECT_EQ(*out, tile) << code;
    }
}

TEST(TileDecompressionTest, OutputIsCappedAtTheTileSize) {
    // 16 MiB of zeros packs into a few kilobytes: a tile of 64 bytes must
    // not unpack all of it.
    const auto bomb = zlib_compress(std::vector<std::uint8_t>(16u << 20, 0));
    auto out = decompress_tile(bomb, 8, 64);
    // Data beyond the tile size is cut off without an error; only too little data is refused.
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(out->size(), 64u);
    const auto hundred = ramp(100);
    // Code 1 means uncompressed, and the cap holds there as well: 100 stored bytes yield the first
    // 64.
    auto stored = decompress_tile(hundred, 1, 64);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(*stored, std::vector<std::uint8_t>(hundred.begin(), hundred.begin() + 64));
}

TEST(TileDecompressionTest, ShortOrBrokenTilesAreErrorsNotZeros) {
    const auto tile = ramp(4096);
    auto packed = zlib_compress(tile);
    const std::vector<std::uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    std::vector<std::uint8_t> corrupt = packed;
    // The first two bytes of a zlib stream, read as one big-endian number, must be a multiple of
    // 31. Here 0x78DA = 31 * 998 becomes 0x00DA = 218, which leaves 1.
    corrupt[0] = 0x00;  // not a zlib header

    struct Case {
        const char* name;
        std::vector<std::uint8_t> stored;
        std::uint16_t compression;
        std::uint64_t tile_bytes;
        CogError::Kind kind;
        std::string message;
    };
    const Case cases[] = {
        {"truncated deflate", truncated, 8, tile.size(), CogError::Kind::DecompressionError, ""},
        {"deflate of a smaller tile", zlib_compress(ramp(100)), 8, 200, CogError::Kind::DecompressionError,
         "Decompression failed: Deflate: stream ends after 100 of 200 tile bytes"},
        {"corrupt deflate", corrupt, 8, tile.size(), CogError::Kind::DecompressionError,
         "Decompression failed: incorrect header check"},
        {"JPEG", ramp(10), 7, 10, CogError::Kind::UnsupportedCompression, "Unsupported compression: 7"},
    };
    for (const Case& c : cases) {
        auto out = decompress_tile(c.stored, c.compression, c.tile_bytes);
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error().kind(), c.kind) << c.name;
        // An empty message means that only the error kind is pinned, as for the truncated stream.
        if (!c.message.empty()) {
            EXPECT_EQ(out.error().text(), c.message) << c.name;
        }
    }
}

TEST(TileDecompressionTest, AnLzwTileThatEndsEarlyIsRefused) {
    // 'A', 'B', end: two bytes of a tile of four.
    const std::vector<std::uint8_t> stream{0x20, 0x90, 0xA0, 0x20};
    auto out = decompress_tile(stream, 5, 4);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().text(), "Decompression failed: LZW: stream ends after 2 of 4 tile bytes");
}

}  // namespace
}  // namespace qv::cog
