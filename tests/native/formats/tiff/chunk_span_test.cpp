/*
 * Tests the two steps that come before decoding a window of a TIFF: chunk_span turns a pixel
 * rectangle into the inclusive range of chunk columns and rows it meets, and check_span_decode
 * holds the decoded size of such a range, over a number of planes, to a byte budget. The first
 * needs just a layout, while the second works on a decoder opened over a small striped file built
 * in memory.
 */
#include "formats/tiff/chunk_span.hpp"

#include <gtest/gtest.h>

#include "support/tiff_builder.hpp"

namespace qv::formats::tiff {
namespace {

using testing::TiffBuilder;
namespace tags = testing::tiff_tags;

TEST(ChunkSpanTest, ARectangleMeetsTheChunksItsFirstAndLastPixelsLieIn) {
    ChunkLayout layout;
    layout.tiled = true;
    layout.chunk_width = 16;
    layout.chunk_height = 8;
    const struct {
        std::uint64_t left, top, width, height;
        ChunkSpan span;
    } cases[] = {
        {0, 0, 1, 1, {0, 0, 0, 0}},
        {0, 0, 16, 8, {0, 0, 0, 0}},     // one whole chunk
        {15, 7, 2, 2, {0, 1, 0, 1}},     // across the corner of four
        {16, 8, 16, 8, {1, 1, 1, 1}},    // starting on a chunk's edge
        {5, 17, 40, 1, {0, 2, 2, 2}},    // one pixel row across three
    };
    // Spans list first and last column, then first and last row. The last pixel is left + width -
    // 1: for left 5 and width 40 that is 44, in column 44 / 16 = 2, and row 17 / 8 = 2. Using the
    // exclusive end instead would add a chunk whenever a rectangle ends on an edge.
    for (const auto& c : cases) {
        const ChunkSpan span = chunk_span(layout, c.left, c.top, c.width, c.height);
        EXPECT_EQ(span.first_column, c.span.first_column);
        EXPECT_EQ(span.last_column, c.span.last_column);
        EXPECT_EQ(span.first_row, c.span.first_row);
        EXPECT_EQ(span.last_row, c.span.last_row);
    }
}

// 16 x 9 pixels of `bands` 8-bit bands, one plane per band, in strips of 4
// rows: each plane's strips decode to 64, 64 and 16 bytes.
std::vector<std::uint8_t> striped(std::uint16_t bands) {
    // Nine rows in strips of 4 make strips of 4, 4 and 1 rows, and separate planes repeat those
    // three for each band.
    const std::uint32_t strips = 3u * bands;
    TiffBuilder b(false, false);
    b.ifd().longs(tags::kWidth, {16}).longs(tags::kHeight, {9});
    b.shorts(tags::kBits, std::vector<std::uint16_t>(bands, 8));
    b.shorts(tags::kSamplesPerPixel, {bands}).shorts(tags::kPlanar, {2}).longs(tags::kRowsPerStrip, {4});
    // All strips point at the same single stored byte, so the budgets below can only be met or
    // missed by decoded sizes, not by stored ones.
    b.longs(tags::kStripOffsets, std::vector<std::uint32_t>(strips, 8));
    b.longs(tags::kStripByteCounts, std::vector<std::uint32_t>(strips, 1));
    return b.build();
}

TEST(ChunkSpanTest, TheSpansDecodedBytesInEveryPlaneAreHeldToTheBudget) {
    const struct {
        const char* name;
        std::uint16_t bands;
        ChunkSpan span;
        std::uint64_t planes, budget;
        const char* refusal;  // none when the span fits
    } cases[] = {
        // The short last strip counts its own 16 bytes, not the first's 64.
        {"every strip, to the byte", 1, {0, 0, 0, 2}, 1, 144, nullptr},
        {"every strip, a byte short", 1, {0, 0, 0, 2}, 1, 143,
         "TIFF window meets 3 chunks of 64 bytes each, which exceeds the decode budget of 143 bytes"},
        {"the last two strips", 1, {0, 0, 1, 2}, 1, 80, nullptr},
        {"both planes", 2, {0, 0, 0, 2}, 2, 288, nullptr},
        {"both planes, a byte short", 2, {0, 0, 0, 2}, 2, 287,
         "TIFF window meets 6 chunks of 64 bytes each, which exceeds the decode budget of 287 bytes"},
    };
    // One plane decodes to 64 + 64 + 16 = 144 bytes, its last two strips to 80, and two planes to
    // 288. The refusal text names the full chunk size, 64, even though the total compared with the
    // budget counts the short strip as 16.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryByteSource source(striped(c.bands));
        auto decoder = TiffDecoder::open(source);
        ASSERT_TRUE(decoder) << decoder.error().text();
        const auto work = check_span_decode(*decoder, c.span, c.planes, c.budget);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(work) << work.error().text();
        } else {
            ASSERT_FALSE(work);
            EXPECT_EQ(work.error().kind(), TiffError::Kind::Unsupported);
            EXPECT_EQ(work.error().text(), c.refusal);
        }
    }
}

}  // namespace
}  // namespace qv::formats::tiff
