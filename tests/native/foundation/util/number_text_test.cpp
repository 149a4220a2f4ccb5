/*
 * Pins down three ways of writing a number: plain_number() without exponents, debug_number() with
 * a fraction or an exponent, and fixed_number() with a given count of decimals. The first two use
 * the shortest digits that read back as the same value in its own precision, while the third
 * rounds the exact binary value.
 */
#include "foundation/util/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::foundation::util {
namespace {

TEST(NumberText, PlainFormIsShortestAndNeverExponential) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {300.0, "300"},      {0.1, "0.1"},     {-2.0, "-2"},   {1e20, "100000000000000000000"},
        {1e-7, "0.0000001"}, {-0.0, "-0"},     {2.5, "2.5"},   {std::numeric_limits<double>::infinity(), "inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_number(c.value), c.text) << c.text;
    EXPECT_EQ(plain_number(0.1f), "0.1") << "single precision reads back as its own shortest text";
    EXPECT_EQ(plain_number(-std::numeric_limits<float>::infinity()), "-inf");
    // Large values by their shortest digits, not their exact binary value
    // (1e23 is 99999999999999991611392 exactly, 1e20f 100000002004087734272).
    EXPECT_EQ(plain_number(1e23), "100000000000000000000000");
    EXPECT_EQ(plain_number(1e20f), "100000000000000000000");
    // Nine zeros follow the point before the digits 15, however small the value.
    EXPECT_EQ(plain_number(-1.5e-10f), "-0.00000000015");
    EXPECT_EQ(plain_number(123456.789), "123456.789");
}

TEST(NumberText, DebugFormKeepsAFractionAndUsesExponentsAtTheExtremes) {
    struct Case {
        double value;
        const char* text;
    };
    // The rows sit on both sides of the switch to exponents: 0.0001 stays plain and 0.00001 does
    // not, 9.5e15 stays plain and 1e16 does not.
    const Case cases[] = {
        {300.0, "300.0"}, {0.0, "0.0"},     {-0.0, "-0.0"},  {0.0001, "0.0001"},   {0.00001, "1e-5"},
        {1.5e16, "1.5e16"}, {1e16, "1e16"}, {9.5e15, "9500000000000000.0"},         {-2.25e-7, "-2.25e-7"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_number(c.value), c.text) << c.text;
    // Single precision by its own shortest digits, large whole values too
    // (1e15f is 999999986991104 exactly).
    const struct {
        // Must stay float: widened to double, 1e15f would show the digits of 999999986991104.
        // Likewise -4294967296 needs only the digits 42949673 to be told from its neighbouring
        // floats, and a zero fills the last place.
        float value;
        const char* text;
    } single[] = {{1e15f, "1000000000000000.0"}, {3e9f, "3000000000.0"}, {16777216.0f, "16777216.0"},
                  {0.1f, "0.1"}, {-4294967296.0f, "-4294967300.0"}, {1e16f, "1e16"}};
    for (const auto& c : single) EXPECT_EQ(debug_number(c.value), c.text) << c.text;
}

TEST(NumberText, FixedFormRoundsTheExactValue) {
    EXPECT_EQ(fixed_number(static_cast<double>(123.456f), 2), "123.46");
    EXPECT_EQ(fixed_number(static_cast<double>(12.34f), 1), "12.3");
    EXPECT_EQ(fixed_number(45.0, 1), "45.0");
    EXPECT_EQ(fixed_number(0.00123, 6), "0.001230");
    // 0.25 is exact in binary, so it lies midway between 0.2 and 0.3, and 2 is the even digit.
    EXPECT_EQ(fixed_number(0.25, 1), "0.2") << "an exact tie goes to the even digit";
    EXPECT_EQ(fixed_number(-std::numeric_limits<double>::infinity(), 2), "-inf");
}

}  // namespace
}  // namespace qv::foundation::util
