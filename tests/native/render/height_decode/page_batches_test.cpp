#include "render/height_decode/page_batches.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/sample_grids.hpp"

namespace qv::render::height_decode {

// The decoder reads the codec's records throughout.
using namespace qv::formats::height_codec;
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(PlaneGuard, RefusesPlanesWhoseCornersLeaveI32) {
    struct Case {
        std::int32_t a, b, c;
        bool fits;
    };
    // A 64 × 64 page: the corners are at x, y ∈ {0, 63}.
    const Case cases[] = {
        {5, -7, 1000, true},
        {0, 0, kMax, true},
        {kMax / 63, 0, 0, true},
        {kMax / 63 + 1, 0, 0, false},        // a × 63 alone overflows
        {kMax / 63, kMax / 63, 0, false},    // each fits, their sum does not
        {1, 0, kMax - 62, false},            // a × 63 + c
        {-1, -1, kMin + 126, true},
        {-1, -1, kMin + 125, false},
    };
    for (const Case& c : cases) {
        PageView page;
        page.entry.width = 64;
        page.entry.height = 64;
        page.plane_a = c.a;
        page.plane_b = c.b;
        page.plane_c = c.c;
        auto checked = check_plane_fits_i32(page, 7);
        EXPECT_EQ(checked.ok(), c.fits) << c.a << " " << c.b << " " << c.c;
        if (!checked.ok()) {
            EXPECT_EQ(checked.error().text(), "corrupt_page: page=7 reason=plane predictor arithmetic exceeds GPU i32");
        }
    }
}

TEST(PrepareBatches, CutsPagesIntoBatchesOf512AndDescribesEachPage) {
    EncodeOptions o = formats::height_codec::testing::options(0.05f);
    o.tile_size = 8;
    // 27 × 19 pages; the last column is 6 wide and the last row 3 high.
    const auto bytes = formats::height_codec::testing::encoded(formats::height_codec::testing::hills(214, 147, 2), 214, 147, o);
    const ParsedPrefix prefix = format::parse_prefix(bytes).value();
    const auto pages = format::validate_pages(bytes, prefix.header, prefix.entries).value();
    const auto batches = prepare_batches(prefix.header, pages).value();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].first_page, 0u);
    EXPECT_EQ(batches[0].page_count, 512u);
    EXPECT_EQ(batches[1].first_page, 512u);
    EXPECT_EQ(batches[1].page_count, 1u);
    ASSERT_EQ(batches[1].descriptors.size(), kDescriptorWords);

    // The last page: the bottom-right corner, 6 × 3 samples.
    const std::uint32_t* d = batches[1].descriptors.data();
    EXPECT_EQ(d[0], 6u);
    EXPECT_EQ(d[1], 3u);
    EXPECT_EQ(d[2], 214u);
    EXPECT_EQ(d[3], 26u * 8u);
    EXPECT_EQ(d[4], 18u * 8u);
    EXPECT_EQ(d[7], 0u);  // refined
    EXPECT_EQ(d[33], 0u);
    EXPECT_EQ(d[35], 0u);
    EXPECT_EQ(d[38], 18u);
    EXPECT_EQ(batches[1].sample_words, 18u);
    // Both layers' tables: every slot maps to a value whose range holds it.
    ASSERT_EQ(batches[1].tables.size(), 2u * kTableWords);
    for (std::uint32_t layer = 0; layer < 2; ++layer) {
        const std::uint32_t* t = batches[1].tables.data() + layer * kTableWords;
        std::uint32_t total = 0;
        for (std::uint32_t v = 0; v < 256; ++v) total += t[4096 + v];
        EXPECT_EQ(total, 4096u);
        for (std::uint32_t slot = 0; slot < 4096; ++slot) {
            const std::uint32_t v = t[slot];
            EXPECT_GE(slot, t[4352 + v]);
            EXPECT_LT(slot, t[4352 + v] + t[4096 + v]);
        }
    }
    EXPECT_EQ(d[kEnhancementLayerWord + 7], kTableWords);
    EXPECT_EQ(d[kBaseLayerWord + 8], 0u);
    EXPECT_EQ(d[kEnhancementLayerWord + 8], d[kBaseLayerWord]);
    EXPECT_EQ(batches[1].byte_scratch_words, d[kBaseLayerWord] + d[kEnhancementLayerWord]);
}

TEST(ParseLayer, RefusesALayerWithTrailingBytes) {
    const auto bytes = formats::height_codec::testing::encoded(formats::height_codec::testing::hills(8, 8), 8, 8, formats::height_codec::testing::options(0.1f, false));
    const ParsedPrefix prefix = format::parse_prefix(bytes).value();
    const auto pages = format::validate_pages(bytes, prefix.header, prefix.entries).value();
    std::vector<std::uint8_t> layer(pages[0].base_layer.begin(), pages[0].base_layer.end());
    ASSERT_TRUE(parse_layer(layer, 64, 0).ok());
    layer.push_back(0);
    EXPECT_EQ(parse_layer(layer, 64, 4).error().text(), "corrupt_page: page=4 reason=invalid canonical rANS layer");
    EXPECT_EQ(parse_layer(std::span(layer).first(10), 64, 4).error().text(),
              "corrupt_page: page=4 reason=truncated_stream: needed=32 available=10");
}

}  // namespace
}  // namespace qv::render::height_decode
