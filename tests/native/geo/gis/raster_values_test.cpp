// Value conversion to and from doubles, the validity mask and windows with
// fill, on the cases where rounding, clamping and NaN decide the result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "geo/gis/raster_values.hpp"

namespace qv::geo::gis::raster_values {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Converts the values as one band with a single row. T must be the sample type that belongs to
// dtype, since the pointer from get is dereferenced without a test. The check is an EXPECT because
// the ASSERT macros can't be used in a function that returns a value.
template <class T>
std::vector<T> converted(DType dtype, std::vector<double> values) {
    // The count is read before the vector is moved away; evaluating both in one argument list
    // would leave their order open.
    const std::size_t n = values.size();
    auto array = f64_to_raster_data(dtype, std::move(values), 1, 1, n);
    EXPECT_TRUE(array) << array.error().display();
    return *array->data().get<T>();
}

TEST(RasterValuesTest, IntegersRoundHalfAwayAndClamp) {
    // Rounding comes before clamping: 254.5 becomes 255, 255.5 becomes 256 and is cut to 255, and
    // -0.5 becomes -1 and is raised to 0. NaN has no nearest integer and turns into 0, while
    // infinity takes the upper limit.
    EXPECT_EQ(converted<std::uint8_t>(DType::UInt8, {254.5, 255.5, -0.5, kNaN, kInf, 1e300}),
              (std::vector<std::uint8_t>{255, 255, 0, 0, 255, 255}));
    // 2.5 must give 3; rounding halves to the even neighbour would give 2.
    EXPECT_EQ(converted<std::uint8_t>(DType::UInt8, {2.5, 300.7, -1, -kInf}), (std::vector<std::uint8_t>{3, 255, 0, 0}));
    EXPECT_EQ(converted<std::int16_t>(DType::Int16, {-32768.6, -2.5, kNaN}), (std::vector<std::int16_t>{-32768, -3, 0}));
    EXPECT_EQ(converted<std::uint16_t>(DType::UInt16, {65535.4, -kInf}), (std::vector<std::uint16_t>{65535, 0}));
    // The minimum is written as a subtraction because 2147483648 doesn't fit an int, so its
    // negation would not be an int literal either.
    EXPECT_EQ(converted<std::int32_t>(DType::Int32, {2147483647.4, -kInf}),
              (std::vector<std::int32_t>{2147483647, -2147483647 - 1}));
    EXPECT_EQ(converted<std::uint32_t>(DType::UInt32, {4294967295.5, -1}), (std::vector<std::uint32_t>{4294967295u, 0}));
}

TEST(RasterValuesTest, FloatsOverflowToInfinityAndFloat64IsKept) {
    const auto f = converted<float>(DType::Float32, {1e39, -1e39, 0.1, kNaN, 3.4028235e38});
    EXPECT_EQ(f[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(f[1], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(f[2], 0.1f);
    EXPECT_TRUE(std::isnan(f[3]));
    EXPECT_EQ(f[4], std::numeric_limits<float>::max());  // just under the halfway point: no overflow

    // A NaN is unequal to itself, so the test copies the bits out and compares them as integers.
    // This shows that Float64 samples keep their bit pattern.
    std::uint64_t payload_bits = 0x7ff8000000000123ull;
    double payload;
    std::memcpy(&payload, &payload_bits, 8);
    const auto d = converted<double>(DType::Float64, {payload, -0.0});
    std::uint64_t back;
    std::memcpy(&back, &d[0], 8);
    EXPECT_EQ(back, payload_bits);
    // -0.0 equals 0.0 in a comparison, so the sign bit has to be examined directly.
    EXPECT_TRUE(std::signbit(d[1]));
}

TEST(RasterValuesTest, RoundTripKeepsEveryDtypeAndShapeErrorsPassThrough) {
    std::vector<std::uint16_t> values{0, 1, 65535, 1234, 7, 9};
    auto array = RasterArray::create(RasterData(values), 2, 1, 3);
    ASSERT_TRUE(array);
    // A double holds each 16-bit integer exactly, so going there and back must give an equal
    // array, with nothing lost to rounding.
    auto back = f64_to_raster_data(DType::UInt16, raster_to_f64(*array), 2, 1, 3);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *array);

    // Zero bands is a shape error, and the conversion must return it as InvalidShape instead of
    // producing an array.
    auto bad = f64_to_raster_data(DType::UInt8, {1, 2, 3}, 0, 1, 3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), GisError::Kind::InvalidShape);
}

TEST(RasterValuesTest, MaskExcludesNaNAndNodata) {
    auto array = RasterArray::create(RasterData(std::vector<float>{1, NAN, -9999}), 1, 1, 3);
    ASSERT_TRUE(array);
    using Mask = std::vector<std::uint8_t>;
    // In the mask 1 means valid and 0 excluded. The NaN in the middle is excluded with or without
    // a nodata value, so naming NaN as nodata changes nothing.
    EXPECT_EQ(valid_mask(*array, {-9999.0}), (Mask{1, 0, 0}));
    EXPECT_EQ(valid_mask(*array, {}), (Mask{1, 0, 1}));
    EXPECT_EQ(valid_mask(*array, {kNaN}), (Mask{1, 0, 1}));
    const Mask existing{0, 1, 1};
    // An existing mask can only take samples away: its 0 removes the valid first sample, while its
    // 1 does not bring back the NaN.
    EXPECT_EQ(valid_mask(*array, {}, &existing), (Mask{0, 0, 1}));

    auto zeros = RasterArray::create(RasterData(std::vector<double>{-0.0, 1}), 1, 1, 2);
    // The comparison is numeric, not by bits, so a sample of -0.0 matches a nodata value of 0.0.
    EXPECT_EQ(valid_mask(*zeros, {0.0}), (Mask{0, 1}));

    // One nodata entry for three bands: bands 2 and 3 exclude only NaN.
    auto three = RasterArray::create(RasterData(std::vector<std::int16_t>{5, 1, 5, 1, 5, 1}), 3, 1, 2);
    EXPECT_EQ(valid_mask(*three, {5.0}), (Mask{0, 1, 1, 1, 1, 1}));
}

// The nodata value is a double, but the samples have the band's type. The float nearest -88.8888,
// widened to double, is not -88.8888, so a direct comparison would miss it; the key is first
// brought to the value the band can hold.
TEST(RasterValuesTest, NodataIsComparedAsTheBandsTypeHoldsIt) {
    struct Case {
        DType dtype;
        double nodata;
        double key;
    };
    const double f32 = static_cast<double>(-88.8888f);
    // Values outside an integer type's range stay as they are. Reducing 300 to 8 bits would give
    // 44 and mask real samples of 44, and turning -0.5 into 0 would mask zeros in a UInt16 band.
    const Case cases[] = {
        {DType::Float32, -88.8888, f32},             // the float32 nearest the text
        {DType::Float32, -1e39, -kInf},              // past float32's range
        {DType::Float64, -88.8888, -88.8888},        // doubles as they are
        {DType::UInt8, 1.5, 1.0},                    // truncated, as GDAL casts
        {DType::Int16, -1.5, -1.0},
        {DType::UInt8, 300.0, 300.0},                // out of range: matches no sample
        {DType::UInt16, -0.5, -0.5},
        {DType::Int32, -2147483648.0, -2147483648.0},
    };
    for (const Case& c : cases) EXPECT_EQ(nodata_key(c.dtype, c.nodata), c.key) << c.nodata;
    EXPECT_TRUE(std::isnan(nodata_key(DType::Float32, kNaN)));
    // A band without a nodata value has no key either, so the empty optional is passed on instead
    // of becoming 0.
    EXPECT_FALSE(nodata_key(DType::UInt8, std::optional<double>{}).has_value());

    using Mask = std::vector<std::uint8_t>;
    auto near = RasterArray::create(RasterData(std::vector<float>{1, -88.8888f, -88.8888f, 2}), 1, 2, 2);
    EXPECT_EQ(valid_mask(*near, {-88.8888}), (Mask{1, 0, 0, 1}));
    auto bytes = RasterArray::create(RasterData(std::vector<std::uint8_t>{1, 2, 0, 255}), 1, 2, 2);
    // 1.5 is truncated to 1 and excludes the first sample; 300 in the next check matches none of
    // the bytes, not even 255.
    EXPECT_EQ(valid_mask(*bytes, {1.5}), (Mask{0, 1, 1, 1}));
    EXPECT_EQ(valid_mask(*bytes, {300.0}), (Mask{1, 1, 1, 1}));
}

TEST(RasterValuesTest, WindowsOutsideTheRasterHoldTheFill) {
    auto array = RasterArray::create(RasterData(std::vector<std::uint8_t>{10, 11, 12, 13}), 1, 2, 2);
    ASSERT_TRUE(array);
    // The window starts one row and one column before the raster, so of its four cells just the
    // bottom-right one overlaps, with pixel (0, 0) = 10. The other three take the fill.
    auto corner = copy_window(*array, {7.0}, PixelWindow{-1, -1, 2, 2});
    ASSERT_TRUE(corner) << corner.error().display();
    EXPECT_EQ(*corner->data().get<std::uint8_t>(), (std::vector<std::uint8_t>{7, 7, 7, 10}));
    EXPECT_EQ(corner->height(), 2u);

    // The fill is converted like a sample and clamped to 255, whereas nodata_key leaves 300 alone
    // for the same type.
    auto beyond = copy_window(*array, {300.0}, PixelWindow{5, 5, 3, 1});
    ASSERT_TRUE(beyond);
    EXPECT_EQ(*beyond->data().get<std::uint8_t>(), (std::vector<std::uint8_t>{255, 255, 255}));

    // Offsets at the 64-bit limit: every position lies outside, none wraps around into the raster.
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    auto far = copy_window(*array, {7.0}, PixelWindow{top, top - 1, 2, 2});
    ASSERT_TRUE(far);
    EXPECT_EQ(*far->data().get<std::uint8_t>(), (std::vector<std::uint8_t>{7, 7, 7, 7}));

    // The window covers the last pixel, 13, and one cell to its right. A byte can't hold NaN, so
    // the fill there is 0.
    auto nan_uint8 = copy_window(*array, {kNaN}, PixelWindow{1, 1, 2, 1});
    ASSERT_TRUE(nan_uint8);
    EXPECT_EQ(*nan_uint8->data().get<std::uint8_t>(), (std::vector<std::uint8_t>{13, 0}));

    auto floats = RasterArray::create(RasterData(std::vector<float>{1, 2}), 2, 1, 1);
    auto nan_float = copy_window(*floats, {kNaN}, PixelWindow{0, 0, 2, 1});
    ASSERT_TRUE(nan_float);
    const auto& f = *nan_float->data().get<float>();
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_TRUE(std::isnan(f[1]));
    EXPECT_EQ(f[2], 2.0f);  // band 2 has no fill: 0
    EXPECT_EQ(f[3], 0.0f);

    // A window of width 0 would make an array with a zero extent, which is refused with the same
    // kind as in RasterArray::create.
    auto empty = copy_window(*array, {}, PixelWindow{0, 0, 0, 1});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind(), GisError::Kind::InvalidShape);
}

TEST(RasterValuesTest, DeinterleaveSplitsPixelsIntoBandPlanes) {
    // r0 g0 b0 r1 g1 b1 r2 g2 b2 r3 g3 b3
    std::vector<std::uint8_t> rgb{0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23};
    // With four pixels, sample p * 3 + b moves to b * 4 + p. The 21 of pixel 1, band 2 goes from
    // index 5 to index 9.
    auto planes = deinterleave(RasterData(rgb), 3);
    auto array = RasterArray::create(std::move(planes), 3, 2, 2);
    ASSERT_TRUE(array);
    EXPECT_EQ(*array->data().get<std::uint8_t>(), (std::vector<std::uint8_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));

    // An incomplete last pixel is dropped: seven values make two whole pixels and six samples, and
    // two values make none.
    EXPECT_EQ(deinterleave(std::vector<int>{1, 2, 3, 4, 5, 6, 7}, 3).size(), 6u);
    EXPECT_TRUE(deinterleave(std::vector<int>{1, 2}, 3).empty());
    // One band: the buffer itself comes back.
    std::vector<double> single(4, 1.5);
    // The address is noted before the move. Finding it again in the result shows that the buffer
    // was handed over without a copy.
    const double* storage = single.data();
    EXPECT_EQ(deinterleave(std::move(single), 1).data(), storage);
}

}  // namespace
}  // namespace qv::geo::gis::raster_values
