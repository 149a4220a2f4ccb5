// The point-wise chunk decoder on what a stream alone cannot show: chunks
// too short for their first record, item lists it does not decode, a
// single-point chunk that is only its raw record, a stream that ends
// before its records and one no encoder writes. (Whole lazrs-written files are compared record for
// record in the Python tests.)
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "formats/laz/pointwise_chunk_decoder.hpp"

namespace qv::formats::laz {
namespace {

const std::vector<LazItem> kFormat1{{ItemType::Point10, 20, 2}, {ItemType::GpsTime11, 8, 2}};

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
}

TEST(PointwiseChunk, NoPointsNeedNoBytes) {
    auto records = decode_pointwise_chunk({}, kFormat1, 0);
    ASSERT_TRUE(records) << records.error();
    EXPECT_TRUE(records->empty());
}

TEST(PointwiseChunk, ASinglePointChunkIsItsRawRecord) {
    const auto raw = counting_bytes(28);
    auto records = decode_pointwise_chunk(raw, kFormat1, 1);
    ASSERT_TRUE(records) << records.error();
    EXPECT_EQ(*records, raw);
}

TEST(PointwiseChunk, Refusals) {
    struct Case {
        std::vector<LazItem> items;
        std::size_t bytes;
        std::uint32_t count;
        std::string text;
    };
    const std::vector<Case> cases = {
        {kFormat1, 27, 1, "failed to fill whole buffer"},
        {{{ItemType::GpsTime11, 8, 2}}, 100, 1, "the item list does not begin with POINT10"},
        {{{ItemType::Point10, 20, 2}, {ItemType::Rgb14, 6, 3}}, 100, 1, "unsupported item RGB14"},
        {{{ItemType::Point10, 20, 2}, {ItemType::Rgb12, 6, 2}, {ItemType::Rgb12, 6, 2}}, 100, 1, "two colour items"},
        // The stream after the raw record ends long before a thousand points.
        {kFormat1, 40, 1000, "the chunk ends before the record"},
    };
    for (const Case& c : cases) {
        auto records = decode_pointwise_chunk(counting_bytes(c.bytes), c.items, c.count);
        ASSERT_FALSE(records) << c.text;
        EXPECT_NE(records.error().find(c.text), std::string::npos) << records.error();
    }
}

TEST(PointwiseChunk, AStreamStartingAtTheTopOfItsRangeIsRefused) {
    // The coded bytes after the raw record begin 0xFFFFFFFF, which no
    // encoder writes; the changed-values model then meets quotients past
    // its last symbol at once.
    for (const std::uint8_t fill : {0x00, 0x11, 0x80, 0xFE}) {
        std::vector<std::uint8_t> chunk = counting_bytes(28);
        chunk.insert(chunk.end(), {0xFF, 0xFF, 0xFF, 0xFF});
        chunk.insert(chunk.end(), 4096, fill);
        auto records = decode_pointwise_chunk(chunk, kFormat1, 100);
        ASSERT_FALSE(records) << "fill " << int{fill};
        EXPECT_EQ(records.error(), "record 1: the chunk's coded stream is corrupt");
    }
}

}  // namespace
}  // namespace qv::formats::laz
