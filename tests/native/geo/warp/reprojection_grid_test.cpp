// The whole-raster operations' own rules: pixel counts from a resolution,
// the transform-error policy names, a singular source refused before
// sampling, grid differences, and the reprojection grid and its virtual
// raster.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/warp/raster_alignment.hpp"
#include "geo/warp/raster_reprojection.hpp"
#include "geo/warp/target_size.hpp"

namespace qv::geo::warp {
namespace {

// Pixel counts stop at this value instead of wrapping.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Fills in the CRS, transform and nodata but sets no bounds or resolution, so a test that needs an
// extent gets it from the transform and the size.
gis::RasterInfo raster(const char* epsg, gis::Coefficients transform, std::uint32_t width, std::uint32_t height) {
    gis::RasterInfo info = gis::RasterInfo::create("r.tif", width, height, 1);
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", epsg}};
    info.transform = transform;
    info.nodata_per_band = {std::nullopt};
    return info;
}

TEST(TargetSizeTest, CountsRoundUpAndStayWithinThirtyTwoBits) {
    const gis::Bounds bounds{0, 0, 1000, 500};
    // 1000 / 30 = 33.3 rounds up to 34 and 500 / 30 = 16.7 to 17, so the grid covers the bounds in
    // full.
    EXPECT_EQ(resolution_grid_size(bounds, 30, 30), (GridSize{34, 17}));
    // 1000 / 1e-300 is far past 32 bits and stops at the maximum, while 500 / 2000 = 0.25 still
    // gives one row.
    EXPECT_EQ(resolution_grid_size(bounds, 1e-300, 2000), (GridSize{kMax, 1}));
    // A NaN quotient has no count and falls back to one pixel; converting it straight to an
    // integer would be undefined.
    EXPECT_EQ(resolution_grid_size(bounds, std::nan(""), 1), (GridSize{1, 500}));
    // Zero of either sign, a negative value and infinity are each refused, and one bad axis is
    // enough.
    for (const gis::ResampleResolution r : {gis::ResampleResolution{0, 1}, gis::ResampleResolution{-0.0, 1},
                                            gis::ResampleResolution{1, -1}, gis::ResampleResolution{1, INFINITY}}) {
        const auto checked = checked_resolution(r);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().message(), "resolution target must contain positive finite magnitudes");
    }
    // 5e-324 is the smallest positive double. It passes this check, and the limit on the count
    // deals with the huge quotient.
    EXPECT_TRUE(checked_resolution({5e-324, 1}).ok());
    // The shape is given as height then width, the grid size as width then height, so 3 and 7
    // change places.
    EXPECT_EQ(*target_grid_size(bounds, gis::ResampleShape{3, 7}), (GridSize{7, 3}));
}

TEST(TransformErrorPolicyTest, NamesAreTrimmedAndFolded) {
    // An absent name selects Raise, so filling with nodata has to be asked for.
    EXPECT_EQ(*parse_transform_error_policy(std::nullopt), TransformErrorPolicy::Raise);
    EXPECT_EQ(*parse_transform_error_policy(" NODATA "), TransformErrorPolicy::Nodata);
    // The message quotes the name after trimming and lower-casing, with the inner quote escaped.
    const auto refused = parse_transform_error_policy(" Sk\"ip");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "unsupported_option: on_transform_error must be 'raise' or 'nodata', got \"sk\\\"ip\"");
}

TEST(RasterAlignmentTest, ASingularSourceIsRefusedBeforeSampling) {
    // The determinant is -1e-18, not exactly zero, and still counts as singular. The CRS and size
    // match the target, so neither of these can be the cause of the refusal.
    const gis::RasterInfo flat = raster("32633", {1e-9, 0, 0, 0, -1e-9, 0}, 2, 2);
    const gis::RasterInfo target = raster("32633", {1, 0, 0, 0, -1, 0}, 2, 2);
    const auto array = *gis::RasterArray::create(gis::RasterData(std::vector<float>(4, 1.0f)), 1, 2, 2);
    const auto out = align_raster(flat, array, target, gis::ResamplingMethod::Nearest);
    ASSERT_FALSE(out.ok());
    // std::get throws if the error is of another alternative, so this line checks the kind of
    // error as well as its text.
    EXPECT_EQ(std::get<gis::GisError>(out.error()).message(),
              "invalid_transform: source transform is singular (non-invertible); its linear part has a zero "
              "determinant");
}

TEST(RasterAlignmentTest, GridDifferencesLeadWithTheCrs) {
    const gis::RasterInfo left = raster("32633", {1, 0, 0, 0, -1, 0}, 2, 2);
    gis::RasterInfo right = raster("4326", {1, 0, 0, 0, -1, 0}, 2, 2);
    // CRS and nodata differ while size and transform agree, so two warnings are the most this pair
    // can give.
    right.nodata_per_band = {0.0};
    auto codes = [](const std::vector<gis::RasterWarning>& warnings) {
        std::vector<std::string> out;
        for (const auto& w : warnings) out.push_back(w.code);
        return out;
    };
    EXPECT_EQ(codes(grid_differences(left, right, true)), (std::vector<std::string>{"crs_mismatch", "nodata_mismatch"}));
    // The last argument decides whether nodata is compared; the CRS warning stays either way.
    EXPECT_EQ(codes(grid_differences(left, right, false)), (std::vector<std::string>{"crs_mismatch"}));
    EXPECT_TRUE(grid_differences(left, left, true).empty());
}

TEST(ReprojectionGridTest, TheGridAndItsVirtualRaster) {
    // Five by two pixels of 2 units cover 10 by 4 units, from 500000 to 500010 and from 4600000 to
    // 4600004. With one CRS on both sides that extent carries over unchanged.
    const gis::RasterInfo info = raster("32633", {2, 0, 500000, 0, -2, 4600004}, 5, 2);
    const auto utm = *crs::CrsSpec::from_string("EPSG:32633");
    const auto grid = reprojection_grid(info, utm, utm, gis::ResampleResolution{3, 3});
    ASSERT_TRUE(grid.ok());
    // 10 / 3 rounds up to 4 columns and 4 / 3 to 2 rows.
    EXPECT_EQ((std::pair{grid->width, grid->height}), (std::pair{4u, 2u}));
    // The extent is kept and the pixel size gives way: 10 / 4 = 2.5 and 4 / 2 = 2, not the 3 that
    // was asked for.
    EXPECT_EQ(grid->transform.coefficients(), (gis::Coefficients{2.5, 0, 500000, 0, -2, 4600004}));
    const gis::RasterInfo vrt = warped_raster_info(info, *grid, utm);
    EXPECT_EQ(vrt.driver, "VRT");
    EXPECT_TRUE(vrt.is_georeferenced);
    EXPECT_EQ(vrt.resolution, (gis::Resolution{2.5, 2}));
    EXPECT_FALSE(vrt.block_size || vrt.tiling || vrt.compression);
    // A zero resolution must come back as an error, before it can be used as a divisor.
    const auto zero = reprojection_grid(info, utm, utm, gis::ResampleResolution{0, 0});
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().kind(), gis::GisError::Kind::InvalidArgument);
}

}  // namespace
}  // namespace qv::geo::warp
