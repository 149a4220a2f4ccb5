#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/encode.hpp"
#include "sample_grids.hpp"

namespace qv::formats::height_codec {
namespace {

using testing::Bytes;

float max_error(const std::vector<float>& source, const std::vector<float>& decoded) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (std::isnan(source[i])) {
            EXPECT_TRUE(std::isnan(decoded[i])) << i;
            continue;
        }
        worst = std::max(worst, std::fabs(source[i] - decoded[i]));
    }
    return worst;
}

TEST(DecodeDem, RequiresTheExactEpsilonBits) {
    const Bytes bytes = testing::encoded(testing::hills(9, 7), 9, 7, testing::options(0.1f));
    EXPECT_TRUE(decode::decode_dem(bytes, 0.1f).ok());
    auto mismatch = decode::decode_dem(bytes, std::nextafter(0.1f, 1.0f));
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().kind(), QvxzErrorKind::EpsilonMismatch);
    EXPECT_EQ(mismatch.error().text(), "epsilon_mismatch: requested_bits=0x3dccccce stream_bits=0x3dcccccd");
}

TEST(DecodeDem, PlacesEveryPageIncludingTheNarrowEdgePages) {
    // 70 × 67 with 64-sample pages: a 6-wide right column and a 3-high bottom row.
    const auto source = testing::hills(70, 67, 3);
    for (const bool progressive : {true, false}) {
        const Bytes bytes = testing::encoded(source, 70, 67, testing::options(0.05f, progressive));
        const DecodedDem dem = decode::decode_dem(bytes).value();
        EXPECT_EQ(dem.width, 70u);
        EXPECT_EQ(dem.height, 67u);
        EXPECT_EQ(dem.page_count, 4u);
        EXPECT_FALSE(dem.base_only);
        EXPECT_LE(max_error(source, dem.values), 0.05f);
        // The bottom-right sample comes from the 6 × 3 corner page.
        EXPECT_NEAR(dem.values.back(), source.back(), 0.05f);
    }
}

TEST(DecodeDem, AllNodataGridStaysNodata) {
    const std::vector<float> source(80 * 3, std::nanf(""));
    const Bytes bytes = testing::encoded(source, 80, 3, testing::options(1.0f));
    auto prefix = format::parse_prefix(bytes).value();
    for (const PageIndexEntry& e : prefix.entries) EXPECT_EQ(e.nodata_count, e.sample_count);
    const DecodedDem dem = decode::decode_dem(bytes).value();
    for (const float v : dem.values) EXPECT_EQ(std::bit_cast<std::uint32_t>(v), 0x7FC00000u);
}

TEST(DecodeDem, BaseOnlyStreamsDecodeAtTheCoarseBoundAndSaySo) {
    const auto source = testing::hills(100, 40, 5);
    const Bytes refined = testing::encoded(source, 100, 40, testing::options(0.25f));
    clear_degradations();
    const DecodedDem full = decode::decode_dem(refined).value();
    EXPECT_TRUE(degradations_snapshot().empty());
    EXPECT_LE(max_error(source, full.values), 0.25f);

    const Bytes base = encode::base_only_stream(refined).value();
    EXPECT_LT(base.size(), refined.size());
    const DecodedDem coarse = decode::decode_dem(base).value();
    EXPECT_TRUE(coarse.base_only);
    const float err = max_error(source, coarse.values);
    EXPECT_LE(err, 1.0f);
    EXPECT_GT(err, 0.25f);  // the base lattice is four times coarser: it shows
    const auto records = degradations_snapshot();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "base_quality");
    EXPECT_EQ(records[0].name, "qvxz_unrefined_pages");
    EXPECT_EQ(records[0].consequence,
              "terrain heights were decoded from the progressive base layer at a declared 4*epsilon bound");
    clear_degradations();
}

TEST(DecodeDem, ReportsANodataCountTheIndexDisagreesWith) {
    auto source = testing::hills(8, 8);
    source[10] = std::nanf("");
    Bytes bytes = testing::encoded(source, 8, 8, testing::options(0.5f));
    std::uint8_t* entry = bytes.data() + le::u64(bytes.data() + 36);
    ASSERT_EQ(le::u32(entry + 48), 1u);
    le::put_u32(entry + 48, 2);  // the index is not under a checksum
    EXPECT_EQ(decode::decode_dem(bytes).error().text(), "corrupt_page: page=0 reason=payload nodata count 1 disagrees with page index 2");
}

TEST(DecodeDem, WrapsALayerErrorAsAPageError) {
    // One extra byte after the enhancement layer, with every length and the
    // checksum adjusted so that only the layer itself is wrong.
    const auto source = testing::hills(8, 8);
    Bytes bytes = testing::encoded(source, 8, 8, testing::options(0.5f));
    bytes.push_back(0);
    std::uint8_t* entry = bytes.data() + le::u64(bytes.data() + 36);
    const std::uint64_t payload = le::u64(entry + 16);
    le::put_u32(bytes.data() + payload + 28, le::u32(bytes.data() + payload + 28) + 1);
    le::put_u32(entry + 24, le::u32(entry + 24) + 1);
    const auto whole = std::span<const std::uint8_t>(bytes).subspan(payload, le::u32(entry + 24));
    le::put_u32(entry + 32, format::crc32(whole));
    EXPECT_EQ(decode::decode_dem(bytes).error().text(),
              "corrupt_page: page=0 reason=invalid_argument: rANS layer contains trailing bytes");
}

TEST(DecodeDem, NamesTheFirstFailingPageWhicheverThreadFoundIt) {
    // 100 pages decoded on several threads, three of them with an index
    // nodata count their payload disagrees with (one nodata sample a page
    // keeps every index entry valid): the error is the first one's in page
    // order, as a one-page-at-a-time decode would report it.
    auto source = testing::hills(640, 640);
    for (std::uint32_t page = 0; page < 100; ++page)
        source[(std::size_t{page / 10} * 64 + 5) * 640 + (page % 10) * 64 + 7] = std::nanf("");
    Bytes bytes = testing::encoded(source, 640, 640, testing::options(0.25f));
    ASSERT_TRUE(decode::decode_dem(bytes).ok());
    const std::uint64_t index = le::u64(bytes.data() + 36);
    for (const std::uint32_t page : {97u, 50u, 3u}) {
        std::uint8_t* entry = bytes.data() + index + 64 * page;
        ASSERT_EQ(le::u32(entry + 48), 1u);
        le::put_u32(entry + 48, 2);
    }
    EXPECT_EQ(decode::decode_dem(bytes).error().text(),
              "corrupt_page: page=3 reason=payload nodata count 1 disagrees with page index 2");
}

TEST(DecodeDem, UninitialisedGridHoldsTheSameBitsAndErrors) {
    // Narrow edge pages, nodata holes, a base-only stream and a damaged
    // page: the grid that is not zero-filled first ends with the bits and
    // metadata of the ordinary decode, or the same error.
    auto holes = testing::hills(200, 131, 4);
    for (std::size_t i = 0; i < holes.size(); i += 97) holes[i] = std::nanf("");
    const Bytes refined = testing::encoded(holes, 200, 131, testing::options(0.05f));
    Bytes damaged = testing::encoded(testing::hills(8, 8), 8, 8, testing::options(0.5f));
    le::put_u32(damaged.data() + le::u64(damaged.data() + 36) + 48, 2);
    const struct {
        const char* name;
        Bytes bytes;
        bool valid;
    } cases[] = {
        {"progressive with holes", refined, true},
        {"single layer", testing::encoded(testing::hills(70, 67, 3), 70, 67, testing::options(0.1f, false)), true},
        {"base only", encode::base_only_stream(refined).value(), true},
        {"damaged page", damaged, false},
    };
    for (const auto& c : cases) {
        const auto ordinary = decode::decode_dem(c.bytes);
        const auto uninitialised = decode::decode_dem_uninitialised(c.bytes);
        ASSERT_EQ(ordinary.ok(), c.valid) << c.name;
        ASSERT_EQ(uninitialised.ok(), c.valid) << c.name;
        if (!ordinary.ok()) {
            EXPECT_EQ(ordinary.error().text(), uninitialised.error().text()) << c.name;
            continue;
        }
        const DecodedDem& dem = uninitialised.value().dem;
        EXPECT_TRUE(dem.values.empty()) << c.name;
        EXPECT_EQ(dem.width, ordinary.value().width) << c.name;
        EXPECT_EQ(dem.height, ordinary.value().height) << c.name;
        EXPECT_EQ(dem.base_only, ordinary.value().base_only) << c.name;
        EXPECT_EQ(dem.page_count, ordinary.value().page_count) << c.name;
        const float* grid = uninitialised.value().grid.get();
        const std::vector<float>& expected = ordinary.value().values;
        ASSERT_EQ(expected.size(), std::size_t{dem.width} * dem.height) << c.name;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            differing += std::bit_cast<std::uint32_t>(grid[i]) != std::bit_cast<std::uint32_t>(expected[i]);
        EXPECT_EQ(differing, 0u) << c.name;
    }
    clear_degradations();
}

}  // namespace
}  // namespace qv::formats::height_codec
