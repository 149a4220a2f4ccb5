/*
 * Checks how numbers are written as JSON text, singly and in arrays, including the values JSON has
 * no number for.
 */
#include "foundation/util/json_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::foundation::util::json {
namespace {

TEST(JsonText, FloatNumbersAreTheShortestThatReadBackAsTheFloat) {
    EXPECT_EQ(float_number(0.1f), "0.1");  // not the double 0.10000000149011612
    // A whole value keeps its ".0".
    EXPECT_EQ(float_number(2.0f), "2.0");
    EXPECT_EQ(float_number(-0.5f), "-0.5");
    EXPECT_EQ(float_number(3e9f), "3e+09");
    // float_number gives nothing for NaN and infinity; number_or_null and number_array write null
    // instead.
    EXPECT_FALSE(float_number(std::numeric_limits<float>::quiet_NaN()).has_value());
    EXPECT_FALSE(float_number(-std::numeric_limits<float>::infinity()).has_value());
}

TEST(JsonText, NumberArraysWriteIntegersAsTheyAreAndNonFiniteFloatsAsNull) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(number_array(std::array<float, 3>{0.1f, nan, -2.0f}), "[0.1,null,-2.0]");
    EXPECT_EQ(number_array(std::array<double, 2>{0.1, std::numeric_limits<double>::infinity()}), "[0.1,null]");
    // The largest 64-bit integer would be rounded if it went through a double, so its exact digits
    // show that it does not.
    EXPECT_EQ(number_array(std::array<std::uint64_t, 2>{0, 18446744073709551615ull}), "[0,18446744073709551615]");
    EXPECT_EQ(number_array(std::array<std::uint32_t, 0>{}), "[]");
    EXPECT_EQ(number_or_null(nan), "null");
    EXPECT_EQ(number_or_null(1e300), "1e+300");
}

}  // namespace
}  // namespace qv::foundation::util::json
