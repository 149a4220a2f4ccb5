// The masks of read_raster_mask and apply_nodata: band selection, the
// flag, NaN pixels, the caller's mask and the empty-raster warning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/raster_read/raster_masks.hpp"

namespace qv::geo::raster_read {
namespace {

// Small in-memory rasters go through raster_mask and nodata_mask, and the returned bytes, counts,
// flags and warnings are compared with hand-worked values. Samples are stored plane by plane, and
// so are the masks, with 1 for valid and 0 for masked. three_bands feeds raster_mask, which takes
// a 1-based band or none for all bands. nodata_mask gets a bare array, a nodata list and
// optionally a mask from the caller.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

raster_read::RasterPixels three_bands(gis::NodataPerBand nodata, std::vector<float> values) {
    gis::RasterInfo info = gis::RasterInfo::create("m.tif", 2, 1, 3);
    info.nodata_per_band = std::move(nodata);
    // The array takes bands, height, width, while RasterInfo above takes width, height, bands. The
    // result is dereferenced unchecked, so pass exactly 3 * 1 * 2 = 6 values.
    return {std::move(info), *gis::RasterArray::create(gis::RasterData(std::move(values)), 3, 1, 2)};
}

TEST(RasterMasksTest, OneBandOfMany) {
    // Only band 1 has nodata (7).
    const auto source = three_bands({7.0, std::nullopt, std::nullopt}, {7, 1, 2, 7, kNaN, 4});
    auto all = raster_mask(source, std::nullopt);
    ASSERT_TRUE(all);
    // Planes are 7 1 | 2 7 | NaN 4. The 7 in band 2 stays valid because band 1's nodata applies to
    // band 1 alone.
    EXPECT_EQ(all->mask, (std::vector<std::uint8_t>{0, 1, 1, 1, 0, 1}));
    EXPECT_EQ(all->bands, 3u);
    auto second = raster_mask(source, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->mask, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(second->bands, 1u);
    EXPECT_EQ(second->flag, "nodata");  // whichever band was asked for
    EXPECT_EQ(second->nodata.size(), 3u);
    ASSERT_EQ(second->warnings.size(), 1u);
    EXPECT_EQ(second->warnings[0], (gis::RasterWarning{"mask_polarity_explicit",
                                                       "mask values are true for valid pixels", "mask"}));
    // Below the range, one past it, and the largest value, which must not wrap into a valid index.
    for (const std::uint64_t band : {std::uint64_t{0}, std::uint64_t{4}, UINT64_MAX}) {
        auto refused = raster_mask(source, band);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), "InvalidArgument: band is 1-based and must be within raster band count");
    }
}

TEST(RasterMasksTest, AllValidWhenNoBandDeclaresNodata) {
    EXPECT_EQ(raster_mask(three_bands({std::nullopt, std::nullopt, std::nullopt}, {1, 2, 3, 4, 5, 6}), std::nullopt)
                  ->flag,
              "all_valid");
    // NaN pixels are masked out without any nodata, while the flag tells
    // that no band declares one.
    const auto with_nan = raster_mask(three_bands({std::nullopt, std::nullopt, std::nullopt}, {1, kNaN, 3, 4, 5, 6}), 1);
    EXPECT_EQ(with_nan->flag, "all_valid");
    EXPECT_EQ(with_nan->mask, (std::vector<std::uint8_t>{1, 0}));
}

TEST(RasterMasksTest, NodataMaskCombinesTheCallersMask) {
    const gis::RasterArray array =
        *gis::RasterArray::create(gis::RasterData(std::vector<std::int16_t>{0, 5, 6, 7}), 1, 2, 2);
    auto plain = nodata_mask(array, {0.0}, std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->mask, (std::vector<std::uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(plain->valid_count, 3u);
    EXPECT_TRUE(plain->warnings.empty());
    auto masked = nodata_mask(array, {std::nullopt}, std::vector<std::uint8_t>{1, 0, 1, 0});
    EXPECT_EQ(masked->mask, (std::vector<std::uint8_t>{1, 0, 1, 0}));
    // The caller keeps only pixel 0, which is nodata itself, so the two masks together leave
    // nothing valid.
    auto nothing = nodata_mask(array, {0.0}, std::vector<std::uint8_t>{1, 0, 0, 0});
    EXPECT_EQ(nothing->valid_count, 0u);
    ASSERT_EQ(nothing->warnings.size(), 1u);
    EXPECT_EQ(nothing->warnings[0].code, "empty_raster");
    auto wrong = nodata_mask(array, {0.0}, std::vector<std::uint8_t>{1, 1, 1});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().display(), "InvalidShape: mask has 3 values but raster array has 4");
}

}  // namespace
}  // namespace qv::geo::raster_read
