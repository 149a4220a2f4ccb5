#include "geo/gis/raster_array.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "geo/gis/nodata_values.hpp"

namespace qv::gis {
namespace {

std::string refusal(RasterData data, std::vector<std::size_t> shape) {
    auto result = RasterArray::create(std::move(data), shape);
    EXPECT_FALSE(result.ok());
    return result.ok() ? std::string() : result.error().display();
}

TEST(RasterArray, TwoDimensionsAreOneBandAndThreeAreBands) {
    auto one = RasterArray::create(std::vector<std::uint8_t>(6), std::vector<std::size_t>{2, 3});
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->bands(), 1u);
    EXPECT_EQ(one->height(), 2u);
    EXPECT_EQ(one->width(), 3u);
    auto three = RasterArray::create(std::vector<float>(12), std::vector<std::size_t>{3, 2, 2});
    ASSERT_TRUE(three.ok());
    EXPECT_EQ(three->bands(), 3u);
    EXPECT_EQ(three->data().index(), 5u);
}

TEST(RasterArray, RefusesOtherShapesZeroExtentsOverflowAndWrongLengths) {
    const std::string shape = "InvalidShape: expected shape (height, width) or (bands, height, width)";
    EXPECT_EQ(refusal(std::vector<double>(5), {5}), shape);
    EXPECT_EQ(refusal(std::vector<double>(1), {}), shape);
    EXPECT_EQ(refusal(std::vector<double>(1), {1, 1, 1, 1}), shape);
    EXPECT_EQ(refusal(std::vector<double>(), {0, 5}), shape);
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_EQ(refusal(std::vector<double>(1), {huge, 4}), "InvalidShape: array shape is too large");
    EXPECT_EQ(refusal(std::vector<std::int16_t>(5), {2, 3, 4}),
              "InvalidShape: array length 5 does not match shape [2, 3, 4]");
}

TEST(RasterArray, DtypeNamesFollowTheVariantOrder) {
    const char* names[] = {"uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(raster_dtype_name(i), names[i]);
        EXPECT_EQ(raster_dtype_index(names[i]).value(), i);
    }
    auto refused = raster_dtype_index("bool");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), GisError::Kind::UnsupportedDType);
    EXPECT_EQ(refused.error().message(), "unsupported NumPy dtype \"bool\"");
}

TEST(NodataValues, PerBandListsMustMatchTheBandCount) {
    EXPECT_EQ(uniform_nodata(0.0, 3), (NodataPerBand{0.0, 0.0, 0.0}));
    EXPECT_EQ(per_band_nodata({0.0, std::nullopt}, 2).value(), (NodataPerBand{0.0, std::nullopt}));
    auto refused = per_band_nodata({0.0, 1.0}, 3);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "InvalidNodata: nodata length 2 does not match band count 3");
}

}  // namespace
}  // namespace qv::gis
