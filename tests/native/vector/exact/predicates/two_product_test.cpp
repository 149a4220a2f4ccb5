// Why the predicates build with -ffp-contract=off: the split-based two-product
// is exact, while the same formula with its multiply-and-subtract fused (what a
// contracting compiler may emit) is not.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::predicates {
namespace {

// a = ma 2^ea with ma a 53-bit integer.
struct IntegerForm {
    __int128 mantissa;
    int exponent;
};

IntegerForm integer_form(double v) {
    int e = 0;
    const double m = std::frexp(v, &e);
    return {static_cast<__int128>(std::ldexp(m, 53)), e - 53};
}

// v / 2^scale as an integer, or nothing when it is not one.
std::optional<__int128> scaled_integer(double v, int scale) {
    const double s = std::ldexp(v, -scale);
    if (s != std::trunc(s)) return std::nullopt;
    return static_cast<__int128>(s);
}

// Long-hand check that x + y is the exact product of a and b: both sides as
// integer multiples of 2^(ea + eb).
bool is_exact_product(double a, double b, TwoDoubles p) {
    const IntegerForm fa = integer_form(a);
    const IntegerForm fb = integer_form(b);
    const int scale = fa.exponent + fb.exponent;
    const auto x = scaled_integer(p.hi, scale);
    const auto y = scaled_integer(p.lo, scale);
    return x && y && *x + *y == fa.mantissa * fb.mantissa;
}

// The split with its multiply-and-subtract fused, as a compiler contracting
// floating-point expressions may evaluate it: both uses of c = 134217729 a
// become fused multiply-adds, so c is never rounded and hi is no longer a
// short half of a.
TwoDoubles contracted_split(double a) {
    const double abig = std::fma(134217729.0, a, -a);
    const double hi = std::fma(134217729.0, a, -abig);
    return {hi, a - hi};
}

// The two-product over that split, the rest rounded step by step (a split
// compiled with contraction, its caller without).
TwoDoubles contracted_two_product(double a, double b) {
    const double x = a * b;
    const TwoDoubles as = contracted_split(a);
    const TwoDoubles bs = contracted_split(b);
    const double err1 = x - as.hi * bs.hi;
    const double err2 = err1 - as.lo * bs.hi;
    const double err3 = err2 - as.hi * bs.lo;
    return {x, as.lo * bs.lo - err3};
}

TEST(TwoProduct, SplitIsExactWhereContractionIsNot) {
    int contracted_differs = 0;
    int contracted_inexact = 0;
    double a = 0.7;
    double b = 1.3;
    for (int k = 0; k < 200; ++k) {
        a = a * 1.618033988749895 + 0.1;
        b = b * 0.577215664901532 + 1.1;
        if (a > 1e6) a /= 1e6;
        const TwoDoubles split_product = two_product(a, b);
        ASSERT_TRUE(is_exact_product(a, b, split_product)) << a << " * " << b;
        // A single fused multiply-add rounds a*b - x once: the exact error.
        EXPECT_EQ(split_product.lo, std::fma(a, b, -split_product.hi)) << a << " * " << b;
        const TwoDoubles fused = contracted_two_product(a, b);
        if (fused.lo != split_product.lo) ++contracted_differs;
        if (!is_exact_product(a, b, fused)) ++contracted_inexact;
    }
    EXPECT_GT(contracted_differs, 0);
    EXPECT_EQ(contracted_inexact, contracted_differs);
}

TEST(TwoProduct, SplitHalvesAreShort) {
    for (const double a : {0.1, 1.0 / 3.0, 123456789.123, -7.25e-100, 0x1.fffffffffffffp+500}) {
        const TwoDoubles s = split(a);
        EXPECT_EQ(s.hi + s.lo, a);
        // At most 26 significant bits in each half: its square is exact.
        EXPECT_TRUE(is_exact_product(s.hi, s.hi, {s.hi * s.hi, 0.0})) << a;
        if (s.lo != 0.0) {
            EXPECT_TRUE(is_exact_product(s.lo, s.lo, {s.lo * s.lo, 0.0})) << a;
        }
    }
}

}  // namespace
}  // namespace qv::vector::exact::predicates
