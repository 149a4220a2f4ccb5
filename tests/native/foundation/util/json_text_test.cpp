#include "foundation/util/json_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::util::json {
namespace {

TEST(JsonText, FloatNumbersAreTheShortestThatReadBackAsTheFloat) {
    EXPECT_EQ(float_number(0.1f), "0.1");  // not the double 0.10000000149011612
    EXPECT_EQ(float_number(2.0f), "2.0");
    EXPECT_EQ(float_number(-0.5f), "-0.5");
    EXPECT_EQ(float_number(3e9f), "3e+09");
    EXPECT_FALSE(float_number(std::numeric_limits<float>::quiet_NaN()).has_value());
    EXPECT_FALSE(float_number(-std::numeric_limits<float>::infinity()).has_value());
}

}  // namespace
}  // namespace qv::util::json
