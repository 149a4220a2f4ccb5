/*
 * Runs mask_raster on one small int16 raster and checks the samples, the crop window and the
 * description that come back. The helpers build matching inputs: the array, its description, a
 * mask and options that already name a polarity. A test changes just the part it is about, and the
 * refusal test relies on the order in which the inputs are checked.
 */
#include "geo/rasterize/mask_raster.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::geo::rasterize {
namespace {

// Two bands of 2 × 3 int16 samples 0..11, on two-unit pixels from (100, 50).
gis::RasterArray masked_samples() {
    // Samples run band by band, then row by row, so a sample's value is also its index: band 1,
    // row 1, column 2 holds 6 + 3 + 2 = 11. Expected lists can be read straight from the mask
    // positions.
    std::vector<std::int16_t> values(12);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int16_t>(i);
    return gis::RasterArray::create(gis::RasterData(values), 2, 2, 3).value();
}

// The description takes width, height, bands (3, 2, 2), while the array above takes bands, height,
// width (2, 2, 3); the two must agree. The bounds follow from the transform: 3 columns of 2 units
// reach x 106, and 2 rows of 2 units go down to y 46.
gis::RasterInfo masked_description(bool with_transform = true) {
    gis::RasterInfo info = gis::RasterInfo::create("bands.tif", 3, 2, 2);
    info.dtype_per_band = {"int16", "int16"};
    if (with_transform) info.transform = gis::Coefficients{2, 0, 100, 0, -2, 50};
    info.bounds = gis::Bounds{100, 46, 106, 50};
    info.resolution = gis::Resolution{2, 2};
    return info;
}

// The shape has no band axis, so the same six flags apply to both bands. The number of flags is
// not checked here.
RasterMask one_band_mask(std::vector<bool> flags) { return {std::move(flags), {2, 3}}; }

// Leaving out the fill makes mask_raster fall back on the nodata values of the description.
MaskRasterOptions named_polarity(std::optional<double> fill = std::nullopt) {
    MaskRasterOptions options;
    options.polarity = "true_valid";
    options.fill = fill;
    return options;
}

// Needs a result that has an array; a crop that keeps nothing has none.
std::vector<std::int16_t> int16_values(const MaskRasterResult& result) {
    return *result.array->data().get<std::int16_t>();
}

TEST(MaskRaster, ReplacesWhatTheMaskDoesNotKeep) {
    const RasterMask mask = one_band_mask({true, false, true, false, true, false});
    const auto filled = mask_raster(masked_description(), masked_samples(), mask, named_polarity(-7));
    ASSERT_TRUE(filled.ok()) << filled.error().display();
    EXPECT_EQ(int16_values(*filled), (std::vector<std::int16_t>{0, -7, 2, -7, 4, -7, 6, -7, 8, -7, 10, -7}));
    // Kept samples are counted over all bands: three flags are true, times two bands.
    EXPECT_EQ(filled->valid_count, 6u);
    EXPECT_FALSE(filled->crop_window);

    gis::RasterInfo with_nodata = masked_description();
    // Without a fill each band uses its own nodata. Band 0 has none, so its masked samples 1, 3
    // and 5 stay as they are, while band 1 gets -1 in place of 7, 9 and 11.
    with_nodata.nodata_per_band = {std::nullopt, -1.0};
    const auto by_nodata = mask_raster(with_nodata, masked_samples(), mask, named_polarity());
    ASSERT_TRUE(by_nodata.ok()) << by_nodata.error().display();
    EXPECT_EQ(int16_values(*by_nodata), (std::vector<std::int16_t>{0, 1, 2, 3, 4, 5, 6, -1, 8, -1, 10, -1}));
    EXPECT_EQ(by_nodata->nodata, with_nodata.nodata_per_band);
    EXPECT_EQ(by_nodata->info.nodata_per_band, with_nodata.nodata_per_band);
    EXPECT_EQ(by_nodata->info.path, "bands.tif");
}

TEST(MaskRaster, CropsToTheKeptPixelsAndShiftsTheTransform) {
    // Band 0 keeps (0, 1), band 1 keeps (1, 2): the window spans both.
    RasterMask mask{{false, true, false, false, false, false, false, false, false, false, false, true}, {2, 2, 3}};
    MaskRasterOptions options = named_polarity(0);
    options.crop = true;
    const auto cropped = mask_raster(masked_description(), masked_samples(), mask, options);
    ASSERT_TRUE(cropped.ok()) << cropped.error().display();
    ASSERT_TRUE(cropped->crop_window);
    EXPECT_EQ(cropped->crop_window->col_off, 1u);
    EXPECT_EQ(cropped->crop_window->row_off, 0u);
    EXPECT_EQ(cropped->crop_window->width, 2u);
    EXPECT_EQ(cropped->crop_window->height, 2u);
    // The window cuts 1, 2, 4, 5 out of band 0 and 7, 8, 10, 11 out of band 1. Cropping does not
    // keep everything inside the window: each band's own flags still apply, leaving only 1 and 11
    // beside the fill of 0.
    EXPECT_EQ(int16_values(*cropped), (std::vector<std::int16_t>{1, 0, 0, 0, 0, 0, 0, 11}));
    // One column is cut off on the left, so the origin moves by one pixel of 2 units, from 100 to
    // 102. The row offset is 0, so y stays at 50.
    EXPECT_EQ(cropped->info.transform, (gis::Coefficients{2, 0, 102, 0, -2, 50}));
    EXPECT_EQ(cropped->info.bounds, (gis::Bounds{102, 46, 106, 50}));
    EXPECT_EQ(cropped->info.width, 2u);

    // Without a transform the description's bounds stay as they were.
    const auto plain = mask_raster(masked_description(false), masked_samples(), mask, options);
    ASSERT_TRUE(plain.ok()) << plain.error().display();
    EXPECT_FALSE(plain->info.transform);
    EXPECT_EQ(plain->info.bounds, (gis::Bounds{100, 46, 106, 50}));

    // A crop that keeps no pixel is a success with a warning, not an error. There is no array and
    // no bounds, the width is 0, and the transform keeps the source origin because there is no
    // window to shift it by.
    const auto empty =
        mask_raster(masked_description(), masked_samples(), one_band_mask(std::vector<bool>(6, false)), options);
    ASSERT_TRUE(empty.ok()) << empty.error().display();
    EXPECT_FALSE(empty->array);
    EXPECT_TRUE(empty->mask.empty());
    EXPECT_EQ(empty->info.width, 0u);
    EXPECT_FALSE(empty->info.bounds);
    EXPECT_EQ(empty->info.transform, (gis::Coefficients{2, 0, 100, 0, -2, 50}));
    ASSERT_EQ(empty->warnings.size(), 1u);
    EXPECT_EQ(empty->warnings[0].code, "empty_raster");
}

TEST(MaskRaster, RefusalsInTheirOrder) {
    // This mask fits no call below, yet its shape is reported only once every earlier check
    // passes. Each step repairs just the fault reported last, so the messages prove the order:
    // nodata length, nodata range, polarity, fill, mask shape.
    const RasterMask wrong_shape{{true, true}, {1, 2}};
    MaskRasterOptions unnamed = named_polarity();
    unnamed.polarity.reset();
    unnamed.nodata = gis::NodataPerBand{1.0};
    const auto length = mask_raster(masked_description(), masked_samples(), wrong_shape, unnamed);
    ASSERT_FALSE(length.ok());
    EXPECT_EQ(length.error().message(), "invalid_nodata: nodata length 1 does not match band count 2");

    // Two values now match the two bands, so the range check is reached; int16 ends at 32767.
    unnamed.nodata = gis::NodataPerBand{1.0, 40000.0};
    const auto too_large = mask_raster(masked_description(), masked_samples(), wrong_shape, unnamed);
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error().message(), "invalid_nodata: nodata value 40000 does not fit int16");

    unnamed.nodata.reset();
    const auto polarity = mask_raster(masked_description(), masked_samples(), wrong_shape, unnamed);
    ASSERT_FALSE(polarity.ok());
    EXPECT_EQ(polarity.error().kind(), gis::GisError::Kind::InvalidArgument);

    // The polarity is named now, so the fill is next: int16 cannot hold a fraction.
    const auto fill = mask_raster(masked_description(), masked_samples(), wrong_shape, named_polarity(0.5));
    ASSERT_FALSE(fill.ok());
    EXPECT_EQ(fill.error().message(), "invalid_argument: fill value 0.5 does not fit int16");

    const auto shape = mask_raster(masked_description(), masked_samples(), wrong_shape, named_polarity());
    ASSERT_FALSE(shape.ok());
    EXPECT_EQ(shape.error().message(),
              "shape_mismatch: mask shape [1, 2] is not compatible with raster shape (2, 2, 3)");
    // A shape that fits but flags that do not fill it.
    const auto short_flags =
        mask_raster(masked_description(), masked_samples(), RasterMask{{true}, {2, 3}}, named_polarity());
    ASSERT_FALSE(short_flags.ok());
    // One flag is given where 2 × 3 needs six; this shares its error kind with a wrong shape.
    EXPECT_EQ(short_flags.error().kind(), gis::GisError::Kind::ShapeMismatch);
}

}  // namespace
}  // namespace qv::geo::rasterize
