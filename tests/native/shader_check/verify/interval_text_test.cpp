// The textual form of intervals in alarm details.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "shader_check/verify/domain.hpp"

namespace qv::shader_check::verify::domain {
namespace {

// The output is compared as a whole, so field order, spacing and names are all fixed. may_neg_zero
// is true because make sets it for a range that includes zero.
TEST(IntervalText, TheRangeOfZeroToOne) {
    EXPECT_EQ(render(*Interval::make(0, 1)),
              "Interval { lo: 0.0, hi: 1.0, may_nan: false, may_pos_inf: false, may_neg_inf: false, "
              "may_neg_zero: true }");
}

TEST(IntervalText, TheFullIntervalAndTheEmptyForm) {
    EXPECT_EQ(render(Interval::full()),
              "Interval { lo: -3.4028235e38, hi: 3.4028235e38, may_nan: true, may_pos_inf: true, "
              "may_neg_inf: true, may_neg_zero: true }");
    // Inverted bounds are printed as they are stored, with no special word for an empty range.
    EXPECT_EQ(render(Interval::point(std::nanf(""))),
              "Interval { lo: inf, hi: -inf, may_nan: true, may_pos_inf: false, may_neg_inf: false, "
              "may_neg_zero: false }");
}

struct FloatCase {
    float value;
    const char* text;
};

class FloatText : public ::testing::TestWithParam<FloatCase> {};

// The text is the fewest digits that read back as the same float, so 1e-45f prints as 1e-45
// although its exact value is nearer 1.4e-45.
TEST_P(FloatText, ShortestRoundTripDigits) {
    EXPECT_EQ(render_float(GetParam().value), GetParam().text);
}

// The pairs 1e15 and 1e16, and 1e-4 and 9.9e-5, mark where plain decimals change to exponent form.
// Plain whole numbers keep ".0"; 123456790.0f is stored as 123456792, but eight digits identify it
// and a zero pads the rest.
INSTANTIATE_TEST_SUITE_P(
    Bounds, FloatText,
    ::testing::Values(FloatCase{1e-45f, "1e-45"}, FloatCase{-1.1754944e-38f, "-1.1754944e-38"},
                      FloatCase{0.5f, "0.5"}, FloatCase{-0.0f, "-0.0"}, FloatCase{0.0f, "0.0"},
                      FloatCase{1e16f, "1e16"}, FloatCase{12345.678f, "12345.678"},
                      FloatCase{std::numeric_limits<float>::max(), "3.4028235e38"},
                      FloatCase{1.0f, "1.0"}, FloatCase{-4.0f, "-4.0"}, FloatCase{0.29999998f, "0.29999998"},
                      FloatCase{1.0000004f, "1.0000004"}, FloatCase{1e-4f, "0.0001"},
                      FloatCase{9.9e-5f, "9.9e-5"}, FloatCase{1e15f, "1000000000000000.0"},
                      FloatCase{123456790.0f, "123456790.0"}, FloatCase{INFINITY, "inf"},
                      FloatCase{-INFINITY, "-inf"}, FloatCase{std::nanf(""), "NaN"}));

}  // namespace
}  // namespace qv::shader_check::verify::domain
