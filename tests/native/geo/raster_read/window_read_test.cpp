// Window reads of decoded pixels: pixel windows and world bounds, padding
// past the edges, the extent and size checks in their order, the CRS of
// bounds, the window's metadata and mask, and the grid budget.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/raster_read/window_read.hpp"

namespace qv::geo::raster_read {
namespace {

using gis::PixelWindow;

// 4 x 4 float32, two bands: band 1 holds 0..15 with nodata -9999, band 2
// holds 100..115 without nodata; unit pixels from (0, 4), EPSG:4326.
raster_read::RasterPixels pixels(bool georeferenced = true) {
    // Band-planar: the sample of band b (from 0), row r and column c sits at b * 16 + r * 4 + c,
    // so each value tells which band and pixel it came from.
    std::vector<float> values(32);
    for (int i = 0; i < 16; ++i) {
        values[i] = static_cast<float>(i);
        values[16 + i] = static_cast<float>(100 + i);
    }
    gis::RasterInfo info = gis::RasterInfo::create("w.tif", 4, 4, 2);
    info.dtype_per_band = {"float32", "float32"};
    info.nodata_per_band = {-9999.0, std::nullopt};
    if (georeferenced) {
        // In the order a, b, c, d, e, f: x = col and y = 4 - row, so row 0 is the top edge at y =
        // 4.
        info.transform = gis::Coefficients{1, 0, 0, 0, -1, 4};
        info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "4326"}};
    }
    return {std::move(info), *gis::RasterArray::create(gis::RasterData(std::move(values)), 2, 4, 4)};
}

// A failed read carries one of two error types, a GisError or an exceeded grid budget. Call it
// only on a failed result; the assertions below stream it only when they fail.
std::string error_text(const warp::GridResult<WindowReadResult>& r) {
    if (const auto* e = std::get_if<gis::GisError>(&r.error())) return e->display();
    return std::get<warp::GridBudgetExceeded>(r.error()).message();
}

TEST(WindowReadTest, APixelWindowInsideTheRaster) {
    // The window is column offset, row offset, width, height: row 2, columns 1 and 2. Band 1 gives
    // 2 * 4 + 1 = 9 and 10, band 2 the same plus 100.
    auto read = read_window(pixels(), PixelWindow{1, 2, 2, 1}, false, true);
    ASSERT_TRUE(read) << error_text(read);
    EXPECT_EQ(*read->array.data().get<float>(), (std::vector<float>{9, 10, 109, 110}));
    // The origin moves with the window: c = 0 + 1 and f = 4 - 2. One row of height 1 then spans y
    // from 1 to 2 in the bounds below.
    EXPECT_EQ(read->window_transform.coefficients(), (gis::Coefficients{1, 0, 1, 0, -1, 2}));
    EXPECT_EQ(read->info.width, 2u);
    EXPECT_EQ(read->info.height, 1u);
    EXPECT_EQ(read->info.bounds, (gis::Bounds{1, 1, 3, 2}));
    EXPECT_TRUE(read->info.is_georeferenced);
    EXPECT_EQ(*read->mask, (std::vector<std::uint8_t>{1, 1, 1, 1}));
    EXPECT_FALSE(read_window(pixels(), PixelWindow{0, 0, 4, 4}, false, false)->mask);
}

TEST(WindowReadTest, BoundlessPaddingHoldsNodataOrZeroAndIsMaskedWhereNodata) {
    auto read = read_window(pixels(), PixelWindow{-2, -2, 4, 4}, true, true);
    ASSERT_TRUE(read) << error_text(read);
    const std::vector<float>& v = *read->array.data().get<float>();
    const std::vector<std::uint8_t>& mask = *read->mask;
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            // Output pixel (r, c) shows source pixel (r - 2, c - 2). The conditionals below
            // evaluate r - 2 and c - 2 only when both are at least 2, so the unsigned subtraction
            // does not wrap.
            const bool padded = r < 2 || c < 2;
            const std::size_t i = r * 4 + c;
            EXPECT_EQ(v[i], padded ? -9999.0f : static_cast<float>((r - 2) * 4 + (c - 2))) << r << "," << c;
            EXPECT_EQ(v[16 + i], padded ? 0.0f : static_cast<float>(100 + (r - 2) * 4 + (c - 2)));
            EXPECT_EQ(mask[i], padded ? 0 : 1);
            EXPECT_EQ(mask[16 + i], 1);  // 0 in a band without nodata is a value
        }
    }
    // Two pixels left of and above the raster: c = 0 - 2 and f = 4 + 2.
    EXPECT_EQ(read->window_transform.coefficients(), (gis::Coefficients{1, 0, -2, 0, -1, 6}));
}

TEST(WindowReadTest, RefusalsInTheirOrder) {
    struct Case {
        WindowRequest request;
        bool boundless;
        bool georeferenced;
        const char* text;
    };
    // Several cases break two rules at once to pin which is reported. The empty window at (-2, -2)
    // is also outside the extent, yet the size is named; the bounds on a raster with neither
    // transform nor CRS name the CRS. The largest int64 offset would overflow if the width were
    // simply added to it. The last case needs 2 * 100000 * 100000 * 8 = 160000000000 bytes,
    // counted at 8 bytes a sample although the raster is float32.
    const Case cases[] = {
        {PixelWindow{-2, -2, 4, 4}, false, true,
         "InvalidBounds: window is outside raster extent; pass boundless=True to allow padding"},
        {PixelWindow{1, 0, 4, 1}, false, true,
         "InvalidBounds: window is outside raster extent; pass boundless=True to allow padding"},
        {PixelWindow{std::numeric_limits<std::int64_t>::max(), 0, 1, 1}, false, true,
         "InvalidBounds: window is outside raster extent; pass boundless=True to allow padding"},
        {PixelWindow{-2, -2, 0, 4}, false, true, "InvalidBounds: window width and height must be positive"},
        {PixelWindow{0, 0, 1, 1}, false, false, "MissingTransform: missing_transform: raster has no affine transform"},
        {BoundsRequest{{0, 0, 2, 2}, *crs::CrsSpec::from_string("EPSG:4326")}, false, false,
         "MissingCrs: missing_crs: raster has no CRS metadata"},
        {BoundsRequest{{0, 0, 2, 2}, *crs::CrsSpec::from_string("EPSG:3857")}, false, true,
         "CrsMismatch: crs_mismatch: bounds CRS does not match raster CRS"},
        {PixelWindow{0, 0, 100000, 100000}, true, true,
         "output grid of 2 x 100000 x 100000 samples needs 160000000000 bytes as 64-bit floats, beyond the budget "
         "of 2147483648 bytes"},
    };
    for (const Case& c : cases) {
        auto read = read_window(pixels(c.georeferenced), c.request, c.boundless, false);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(error_text(read), c.text);
    }
}

TEST(WindowReadTest, WorldBoundsSnapOutwardsAndAreClippedUnlessBoundless) {
    // Columns run from 0.5 to 10 and rows from 4 - 10 = -6 to 4 - 0.5 = 3.5. Snapping outwards
    // gives rows -6 to 4, and clipping leaves the whole 4 x 4 raster. Bounds without a CRS are
    // accepted.
    auto read = read_window(pixels(), BoundsRequest{{0.5, 0.5, 10.0, 10.0}, std::nullopt}, false, false);
    ASSERT_TRUE(read) << error_text(read);
    EXPECT_EQ(read->window, (PixelWindow{0, 0, 4, 4}));
    // Columns -1 to 1 and rows 4 - 5 = -1 to 4 - 3 = 1 give a 2 x 2 window with only its last
    // pixel in the raster. The lower-case authority still matches the raster's CRS.
    auto padded = read_window(pixels(), BoundsRequest{{-1, 3, 1, 5}, *crs::CrsSpec::from_string("epsg:4326")}, true,
                              false);
    ASSERT_TRUE(padded) << error_text(padded);
    EXPECT_EQ(padded->window, (PixelWindow{-1, -1, 2, 2}));
    // Band 1 is three nodata values and pixel 0; band 2 has no nodata, so it is three zeros and
    // 100.
    EXPECT_EQ(*padded->array.data().get<float>(), (std::vector<float>{-9999, -9999, -9999, 0, 0, 0, 0, 100}));
}

TEST(WindowReadTest, TheWindowsMetadataKeepsTheRastersCrsAndLayout) {
    raster_read::RasterPixels source = pixels();
    source.info.compression = "DEFLATE";
    // A marker that must not turn up in the window's own warnings.
    source.info.warnings.emplace_back("missing_crs", "from the file");
    auto read = read_window(source, PixelWindow{0, 0, 2, 2}, false, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->info.crs_authority->at("code"), "4326");
    EXPECT_EQ(read->info.compression, "DEFLATE");
    EXPECT_EQ(read->info.nodata_per_band, source.info.nodata_per_band);
    // Two bands that disagree on nodata; the file's own warnings are not copied.
    ASSERT_EQ(read->info.warnings.size(), 1u);
    EXPECT_EQ(read->info.warnings[0].code, "per_band_nodata_mismatch");
}

}  // namespace
}  // namespace qv::geo::raster_read
