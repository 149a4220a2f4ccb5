#include "geo/rasterize/dtype_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qv::gis::rasterize {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DtypeValues, EachTypeAcceptsExactlyItsRange) {
    const struct {
        DType dtype;
        double value;
        bool fits;
    } cases[] = {
        {DType::UInt8, 0.0, true},          {DType::UInt8, 255.0, true},
        {DType::UInt8, 256.0, false},       {DType::UInt8, -1.0, false},
        {DType::UInt8, -0.0, true},         {DType::UInt8, 1.5, false},
        {DType::UInt8, kNaN, false},        {DType::Int16, -32768.0, true},
        {DType::Int16, 32768.0, false},     {DType::UInt16, 65535.0, true},
        {DType::UInt16, 65536.0, false},    {DType::Int32, -2147483648.0, true},
        {DType::Int32, 2147483648.0, false}, {DType::UInt32, 4294967295.0, true},
        {DType::UInt32, 4294967296.0, false}, {DType::Float32, 3.4028234663852886e38, true},
        {DType::Float32, 3.4028235677973366e38, false}, {DType::Float32, 0.1, true},
        {DType::Float32, kNaN, true},       {DType::Float32, kInf, false},
        {DType::Float64, 1e308, true},      {DType::Float64, kNaN, true},
        {DType::Float64, -kInf, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dtype_accepts(c.dtype, c.value), c.fits) << dtype_name(c.dtype) << " " << c.value;
    }
}

TEST(DtypeValues, MessagesShowTheNameAndThePlainValue) {
    const struct {
        DType dtype;
        const char* name;
        double value;
        const char* message;
    } cases[] = {
        {DType::UInt8, "fill", 300.0, "invalid_argument: fill value 300 does not fit uint8"},
        {DType::UInt8, "merged burn value", 256.0, "invalid_argument: merged burn value value 256 does not fit uint8"},
        {DType::Int16, "value", 0.5, "invalid_argument: value value 0.5 does not fit int16"},
        {DType::UInt8, "fill", kNaN, "invalid_argument: fill value NaN does not fit uint8"},
        {DType::Float64, "fill", -kInf, "invalid_argument: fill value -inf does not fit float64"},
        {DType::UInt32, "pop", 1e20, "invalid_argument: pop value 100000000000000000000 does not fit uint32"},
    };
    for (const auto& c : cases) {
        const auto checked = validate_value_for_dtype(c.dtype, c.name, c.value);
        ASSERT_FALSE(checked.ok()) << c.message;
        EXPECT_EQ(checked.error().kind(), GisError::Kind::InvalidArgument);
        EXPECT_EQ(checked.error().message(), c.message);
    }
    const auto nodata = validate_nodata_for_dtype(DType::UInt8, -1.0);
    ASSERT_FALSE(nodata.ok());
    EXPECT_EQ(nodata.error().kind(), GisError::Kind::InvalidNodata);
    EXPECT_EQ(nodata.error().message(), "invalid_nodata: nodata value -1 does not fit uint8");
    EXPECT_TRUE(validate_nodata_for_dtype(DType::Float32, kNaN).ok());
}

}  // namespace
}  // namespace qv::gis::rasterize
