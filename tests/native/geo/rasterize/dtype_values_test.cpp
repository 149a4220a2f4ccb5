/*
 * Checks which doubles a raster dtype can hold and how a refusal is worded. One table drives
 * dtype_accepts at the edges of the ranges. A second drives validate_value_for_dtype, whose errors
 * carry a caller-given name, and validate_nodata_for_dtype is checked last for its own error kind.
 */
#include "geo/rasterize/dtype_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qv::geo::rasterize {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Integer types need a whole number within range, so 255 fits uint8 while 256, 1.5 and NaN do not;
// -0.0 counts as 0. Float32 asks for range, not exactness: 0.1 fits although it rounds. Its
// refused value lies halfway between the largest finite float and 2^128, where rounding to nearest
// gives infinity.
TEST(DtypeValues, EachTypeAcceptsExactlyItsRange) {
    const struct {
        gis::DType dtype;
        double value;
        bool fits;
    } cases[] = {
        {gis::DType::UInt8, 0.0, true},          {gis::DType::UInt8, 255.0, true},
        {gis::DType::UInt8, 256.0, false},       {gis::DType::UInt8, -1.0, false},
        {gis::DType::UInt8, -0.0, true},         {gis::DType::UInt8, 1.5, false},
        {gis::DType::UInt8, kNaN, false},        {gis::DType::Int16, -32768.0, true},
        {gis::DType::Int16, 32768.0, false},     {gis::DType::UInt16, 65535.0, true},
        {gis::DType::UInt16, 65536.0, false},    {gis::DType::Int32, -2147483648.0, true},
        {gis::DType::Int32, 2147483648.0, false}, {gis::DType::UInt32, 4294967295.0, true},
        {gis::DType::UInt32, 4294967296.0, false}, {gis::DType::Float32, 3.4028234663852886e38, true},
        {gis::DType::Float32, 3.4028235677973366e38, false}, {gis::DType::Float32, 0.1, true},
        {gis::DType::Float32, kNaN, true},       {gis::DType::Float32, kInf, false},
        {gis::DType::Float64, 1e308, true},      {gis::DType::Float64, kNaN, true},
        {gis::DType::Float64, -kInf, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dtype_accepts(c.dtype, c.value), c.fits) << gis::dtype_name(c.dtype) << " " << c.value;
    }
}

// Numbers are written without an exponent or trailing zeros: 1e20 appears as all 21 digits and
// 300.0 as 300.
TEST(DtypeValues, MessagesShowTheNameAndThePlainValue) {
    const struct {
        gis::DType dtype;
        const char* name;
        double value;
        const char* message;
    } cases[] = {
        {gis::DType::UInt8, "fill", 300.0, "invalid_argument: fill value 300 does not fit uint8"},
        {gis::DType::UInt8, "merged burn value", 256.0, "invalid_argument: merged burn value value 256 does not fit uint8"},
        {gis::DType::Int16, "value", 0.5, "invalid_argument: value value 0.5 does not fit int16"},
        {gis::DType::UInt8, "fill", kNaN, "invalid_argument: fill value NaN does not fit uint8"},
        {gis::DType::Float64, "fill", -kInf, "invalid_argument: fill value -inf does not fit float64"},
        {gis::DType::UInt32, "pop", 1e20, "invalid_argument: pop value 100000000000000000000 does not fit uint32"},
    };
    for (const auto& c : cases) {
        const auto checked = validate_value_for_dtype(c.dtype, c.name, c.value);
        // A fatal check, because error() is read next and only a failed result holds one.
        ASSERT_FALSE(checked.ok()) << c.message;
        EXPECT_EQ(checked.error().kind(), gis::GisError::Kind::InvalidArgument);
        EXPECT_EQ(checked.error().message(), c.message);
    }
    // Nodata has its own error kind and prefix but obeys the same ranges, and NaN passes for
    // float32.
    const auto nodata = validate_nodata_for_dtype(gis::DType::UInt8, -1.0);
    ASSERT_FALSE(nodata.ok());
    EXPECT_EQ(nodata.error().kind(), gis::GisError::Kind::InvalidNodata);
    EXPECT_EQ(nodata.error().message(), "invalid_nodata: nodata value -1 does not fit uint8");
    EXPECT_TRUE(validate_nodata_for_dtype(gis::DType::Float32, kNaN).ok());
}

}  // namespace
}  // namespace qv::geo::rasterize
