// The metadata of an operation's result: what it keeps of the template,
// what it takes from the arguments, and its warnings in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/warp/operation_info.hpp"

namespace qv::geo::warp {
namespace {


// Keeps the order of the warnings, so the tests can compare sequence and completeness in one step.
std::vector<std::string> codes(const gis::RasterInfo& info) {
    std::vector<std::string> out;
    for (const auto& w : info.warnings) out.push_back(w.code);
    return out;
}

gis::RasterInfo template_info() {
    gis::RasterInfo t = gis::RasterInfo::create("dem.tif", 9, 9, 2);
    // These types differ from the ones passed to operation_info in the first two tests, which
    // shows whether the result takes its types from the argument or from the template.
    t.dtype_per_band = {"int16", "int16"};
    t.height_system = "orthometric_egm96";
    t.block_size = std::vector<gis::BlockSize>{{9, 1}, {9, 1}};
    t.tiling = "striped";
    t.compression = "LZW";
    // This warning must not reach the result: the code "odd" is absent from the lists expected
    // below.
    t.warnings.emplace_back("odd", "a warning of the template's own");
    return t;
}

TEST(OperationInfoTest, WithoutTransformAndCrsAllThreeWarningsInOrder) {
    // Width 4 and height 3 replace the template's 9 by 9.
    const gis::RasterInfo info = operation_info(template_info(), 4, 3, std::nullopt, std::nullopt, gis::DType::Float32);
    // not_georeferenced comes last, after the warnings that name what is missing. It concerns no
    // single field, so its `field` is empty.
    EXPECT_EQ(codes(info), (std::vector<std::string>{"missing_crs", "missing_transform", "not_georeferenced"}));
    EXPECT_FALSE(info.is_georeferenced);
    EXPECT_EQ(info.warnings[0].field, "crs");
    EXPECT_EQ(info.warnings[1].message, "raster has no affine transform");
    EXPECT_EQ(info.warnings[2].field, std::nullopt);
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.height, 3u);
    EXPECT_EQ(info.driver, "GTiff");
    // The one type given is repeated for each of the template's two bands.
    EXPECT_EQ(info.dtype_per_band, (std::vector<std::string>{"float32", "float32"}));
    EXPECT_EQ(info.height_system, "orthometric_egm96");
    EXPECT_EQ(info.compression, "LZW");
    EXPECT_EQ(info.tiling, "striped");
    // Without a transform there is nothing to derive bounds from, so they stay unset.
    EXPECT_FALSE(info.bounds);
}

TEST(OperationInfoTest, ATransformAndACrsMakeItGeoreferenced) {
    const auto t = *gis::AffineTransform::create(30, 0, 500000, 0, -30, 4600000);
    // The lower-case prefix must come back as the authority name "EPSG", with the code kept as
    // text.
    auto crs = *crs::CrsSpec::from_string("epsg:32633");
    const gis::RasterInfo info = operation_info(template_info(), 4, 2, t, std::move(crs), gis::DType::UInt8);
    EXPECT_TRUE(info.warnings.empty());
    EXPECT_TRUE(info.is_georeferenced);
    // The right edge is 500000 + 4 * 30 = 500120 and the bottom is 4600000 - 2 * 30 = 4599940. The
    // resolution holds magnitudes, so the -30 of the transform appears as 30.
    EXPECT_EQ(info.bounds, (gis::Bounds{500000, 4599940, 500120, 4600000}));
    EXPECT_EQ(info.resolution, (gis::Resolution{30, 30}));
    EXPECT_EQ(info.crs_authority->at("name"), "EPSG");
    EXPECT_EQ(info.crs_authority->at("code"), "32633");
}

TEST(OperationInfoTest, RotationAndNodataMismatchComeFirst) {
    gis::RasterInfo source = template_info();
    // One band with a value and one without already count as a mismatch.
    source.nodata_per_band = {0.0, std::nullopt};
    // A single non-zero off-diagonal coefficient, here 0.5, is enough for the rotation warning.
    const auto rotated = *gis::AffineTransform::create(1, 0.5, 0, 0, -1, 0);
    const gis::RasterInfo info = operation_info(source, 2, 2, rotated, std::nullopt, gis::DType::Int16);
    // The transform is present, but without a CRS the result still counts as not georeferenced.
    EXPECT_EQ(codes(info), (std::vector<std::string>{"rotated_or_sheared_transform", "per_band_nodata_mismatch",
                                                     "missing_crs", "not_georeferenced"}));
    // Two NaN entries agree with each other, although NaN compares unequal to itself.
    source.nodata_per_band = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    // -0.0 equals zero, so these off-diagonal terms are no rotation. A test on the sign bit or the
    // raw bytes would bring the warning back.
    const auto negative_zero = *gis::AffineTransform::create(1, -0.0, 0, -0.0, -1, 0);
    EXPECT_EQ(codes(operation_info(source, 2, 2, negative_zero, std::nullopt, gis::DType::Int16)),
              (std::vector<std::string>{"missing_crs", "not_georeferenced"}));
}

}  // namespace
}  // namespace qv::geo::warp
