/*
 * Checks the exact oracle first on its own, then uses it to judge the floating-point expansions
 * and the staged orientation test. Doubles become Dyadic numbers without rounding, and sums,
 * differences and products of these are exact, so a difference of sign or value points at the side
 * that works in floating point. The expansion tests carry out each step twice, once on expansions
 * and once on Dyadic numbers, and compare the two values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vector/exact/dyadic/oracle.hpp"
#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::dyadic {
using predicates::Expansion;
using predicates::TwoDoubles;
using predicates::two_sum;
using predicates::two_diff;
using predicates::two_product;
using predicates::orient2d_with_stage;
using predicates::expansion_sum;
using predicates::scale_expansion;
using predicates::expansion_product;
using predicates::cross_expansion;
using predicates::lift_expansion;
using predicates::top_component;

namespace {

BigInt big(std::uint64_t v, int sign) { return BigInt::from_u64(v, sign); }

// The exact value of an expansion: the sum of its components.
Dyadic value_of(const Expansion& e) {
    // Starts from the default Dyadic, which is zero, so an empty expansion has the value zero.
    Dyadic sum;
    // The conversion gives no value for infinity or NaN, so the components must be finite before
    // it is dereferenced.
    for (const double component : e) sum = Dyadic::add(sum, *dyadic(component));
    return sum;
}

// Compares by subtraction and not field by field, because one value has many forms: 1 is 1 * 2^0
// and also 2^52 * 2^-52.
bool same_value(const Dyadic& a, const Dyadic& b) { return Dyadic::sub(a, b).sign() == 0; }

TEST(OraclePoint, DoublesConvertExactly) {
    struct Case {
        double v;
        BigInt mantissa;
        std::int32_t exponent;
    };
    // The mantissa is the full significand with its trailing zeros kept: 1.0 is 2^52 * 2^-52.
    // Subnormals share the exponent -1074 with the smallest normal number, which differs from them
    // by its leading bit 2^52. Both zeros give the same empty mantissa and exponent 0.
    const Case cases[] = {
        {1.0, big(std::uint64_t{1} << 52, 1), -52},
        {0x1p-1074, big(1, 1), -1074},
        {-0.0, BigInt{}, 0},
        {0.0, BigInt{}, 0},
        {-1.5, big(std::uint64_t{3} << 51, -1), -52},
        {0x1p-1022, big(std::uint64_t{1} << 52, 1), -1074},
        {0x1.ffffffffffffep-1023, big((std::uint64_t{1} << 52) - 1, 1), -1074},  // largest subnormal
        {std::numeric_limits<double>::max(), big((std::uint64_t{1} << 53) - 1, 1), 971},
    };
    for (const Case& c : cases) {
        const auto p = point(c.v, 0.0);
        ASSERT_TRUE(p.has_value()) << c.v;
        EXPECT_EQ(p->x.mantissa, c.mantissa) << c.v;
        EXPECT_EQ(p->x.exponent, c.exponent) << c.v;
    }
    // One bad coordinate, in either place, is enough to refuse the whole point.
    for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(point(bad, 0.0).has_value());
        EXPECT_FALSE(point(0.0, bad).has_value());
    }
}

TEST(OraclePoint, LiftAndCross) {
    const Point p = *point(3.0, -4.0);
    const Point q = *point(0.5, 2.0);
    // The lift is the squared distance from the origin: 9 + 16 = 25.
    EXPECT_TRUE(same_value(lift(p), *dyadic(25.0)));
    // 3 * 2 - (-4) * 0.5 = 8
    EXPECT_TRUE(same_value(cross(p, q), *dyadic(8.0)));
    // Swapping the operands must flip the sign and nothing else.
    EXPECT_TRUE(same_value(cross(q, p), *dyadic(-8.0)));
}

// The expansions checked against arithmetic that shares nothing with them.
TEST(OracleChecksExpansions, ValuesAreExact) {
    double a = 0.3;
    double b = -7.1e-5;
    for (int k = 0; k < 60; ++k) {
        a = a * 3.7 + 0.011;
        // Pulls a back to about -0.1 once it has grown past 1e9. Magnitudes stay moderate this
        // way, so no product overflows and no rounding error falls below the smallest double,
        // which would make two_product inexact.
        if (std::fabs(a) > 1e9) a = a * 1e-17 - 0.1;
        b = -b * 1.9 + 1e-3 / (k + 1);
        const Dyadic da = *dyadic(a);
        const Dyadic db = *dyadic(b);
        const TwoDoubles p = two_product(a, b);
        // The pair is the rounded result and its rounding error; only their exact sum equals the
        // true product.
        EXPECT_TRUE(same_value(value_of({p.lo, p.hi}), Dyadic::mul(da, db))) << a << " * " << b;
        const TwoDoubles s = two_sum(a, b);
        EXPECT_TRUE(same_value(value_of({s.lo, s.hi}), Dyadic::add(da, db))) << a << " + " << b;
        const TwoDoubles d = two_diff(a, b);
        EXPECT_TRUE(same_value(value_of({d.lo, d.hi}), Dyadic::sub(da, db))) << a << " - " << b;

        // Components go in with the smaller one first, the order the expansion functions work
        // with. b + 1.0 is rounded once, and the oracle below uses that same rounded double, so
        // the rounding doesn't count as an error.
        const Expansion e = scale_expansion(std::vector{p.lo, p.hi}, b + 1.0);
        const Expansion f = expansion_sum(std::vector{s.lo, s.hi}, std::vector{d.lo, d.hi});
        const Dyadic ve = value_of(e);
        const Dyadic vf = value_of(f);
        EXPECT_TRUE(same_value(ve, Dyadic::mul(Dyadic::mul(da, db), *dyadic(b + 1.0)))) << k;
        // f adds a + b and a - b, so b must cancel completely and leave exactly 2a.
        EXPECT_TRUE(same_value(vf, Dyadic::add(da, da))) << k;
        EXPECT_TRUE(same_value(value_of(expansion_product(e, f)), Dyadic::mul(ve, vf))) << k;
        // The cross of (e, f) and (f, e) is e * e - f * f.
        EXPECT_TRUE(same_value(value_of(cross_expansion(e, f, f, e)),
                               Dyadic::sub(Dyadic::mul(ve, ve), Dyadic::mul(vf, vf))))
            << k;
        EXPECT_TRUE(same_value(value_of(lift_expansion(e, f)), Dyadic::add(Dyadic::mul(ve, ve), Dyadic::mul(vf, vf))))
            << k;
        // The top component carries the sign.
        EXPECT_EQ(top_component(expansion_product(e, f)) > 0, Dyadic::mul(ve, vf).sign() > 0) << k;
    }
}

// A long chain of sums and products, every step set against the oracle. A
// product of an expansion with itself and a cross of four different operands
// come out exact only if every partial product does (a cross of one operand
// with itself is zero however its products round).
TEST(OracleChecksExpansions, LongChainsAreExact) {
    Expansion acc{0.0};
    Dyadic exact_acc = *dyadic(0.0);
    double v = 0.1;
    for (int k = 0; k < 40; ++k) {
        v = v * 1.7 + 0.3;
        // The reciprocal is rounded, so v * inverse is in general only close to 1, and the term
        // keeps low-order parts that a rounded product would lose.
        const double inverse = 1.0 / v;
        const Expansion term = scale_expansion(expansion_product(std::vector{v}, std::vector{inverse}), v);
        const Dyadic exact_term = Dyadic::mul(Dyadic::mul(*dyadic(v), *dyadic(inverse)), *dyadic(v));
        EXPECT_TRUE(same_value(value_of(term), exact_term)) << k;
        // Both accumulators move in step and are never reset from each other, so an error in one
        // step would still show in the later ones.
        acc = expansion_sum(acc, term);
        exact_acc = Dyadic::add(exact_acc, exact_term);
        EXPECT_TRUE(same_value(value_of(acc), exact_acc)) << k;
        const Expansion squared = expansion_product(acc, acc);
        const Dyadic exact_squared = Dyadic::mul(exact_acc, exact_acc);
        EXPECT_TRUE(same_value(value_of(squared), exact_squared)) << k;
        // acc * acc - squared * term
        EXPECT_TRUE(same_value(value_of(cross_expansion(acc, squared, term, acc)),
                               Dyadic::sub(exact_squared, Dyadic::mul(exact_squared, exact_term))))
            << k;
    }
}

// a = (0.5 + i 2^-53, 0.5 + j 2^-53), b = (12, 12), c = (24, 24), and the
// same family moved along other lines: the staged sign is the oracle's.
TEST(OracleChecksOrientation, NearDegenerateFamilies) {
    struct Line {
        double bx, by, cx, cy;
    };
    // The points of each pair lie on the diagonal y = x, as does a when i equals j, so the true
    // answer is then zero and otherwise tiny.
    const Line lines[] = {{12, 12, 24, 24}, {-3, -3, 1e6, 1e6}, {0.25, 0.25, 1.0 / 3.0, 1.0 / 3.0}};
    // The spacing of doubles from 0.5 up to 1; below 0.5 they lie closer still, so each 0.5 + i *
    // u is exact and the offsets are really the ones intended.
    const double u = 0x1p-53;
    int plain_wrong = 0;
    for (const Line& line : lines) {
        for (int i = -8; i <= 8; ++i) {
            for (int j = -8; j <= 8; ++j) {
                const double ax = 0.5 + i * u;
                const double ay = 0.5 + j * u;
                const int exact = *orientation_sign(ax, ay, line.bx, line.by, line.cx, line.cy);
                const double staged = orient2d_with_stage(ax, ay, line.bx, line.by, line.cx, line.cy).value;
                EXPECT_EQ(sign_of(staged), exact) << line.cx << ' ' << i << ' ' << j;
                // The same determinant in plain doubles, kept as a yardstick: its differences and
                // products round.
                const double plain = (ax - line.cx) * (line.by - line.cy) - (ay - line.cy) * (line.bx - line.cx);
                if (sign_of(plain) != exact) ++plain_wrong;
            }
        }
    }
    // Guards the test itself: if plain arithmetic got every sign right, the families would be too
    // easy to say anything about the staged test.
    EXPECT_GT(plain_wrong, 0);
    // On the first line the oracle agrees with the hand-derived 12 (j - i) u.
    for (int i = -8; i <= 8; ++i) {
        for (int j = -8; j <= 8; ++j) {
            // The right side is the sign of j - i. The determinant is -12 (ax - 24) + 12 (ay - 24)
            // = 12 (ay - ax) = 12 (j - i) u; i = 0, j = 1 gives +1.
            EXPECT_EQ(*orientation_sign(0.5 + i * u, 0.5 + j * u, 12, 12, 24, 24), (j > i) - (j < i));
        }
    }
}

// NaN maps to 0 just like a true zero, so a sign of 0 alone doesn't prove a degenerate case; code
// that must tell them apart has to look at the value.
TEST(OracleSign, OfAPredicateValue) {
    struct Case {
        double value;
        int sign;
    };
    const Case cases[] = {{0x1p-1074, 1},    {-0x1p-1074, -1},
                          {0.0, 0},          {-0.0, 0},
                          {std::numeric_limits<double>::infinity(), 1},
                          {-std::numeric_limits<double>::infinity(), -1},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {-std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(sign_of(c.value), c.sign) << c.value;
}

TEST(OracleIncircle, SignsOfSimpleCircles) {
    // The unit circle through (1, 0), (0, 1), (-1, 0), counter-clockwise.
    EXPECT_EQ(incircle_sign(1, 0, 0, 1, -1, 0, 0, 0), 1);
    // The fourth point is the one tested: (0, 2) lies outside and gives -1, while (0, -1) lies on
    // the circle and gives 0.
    EXPECT_EQ(incircle_sign(1, 0, 0, 1, -1, 0, 0, 2), -1);
    EXPECT_EQ(incircle_sign(1, 0, 0, 1, -1, 0, 0, -1), 0);
    // Clockwise order flips the sign.
    EXPECT_EQ(incircle_sign(-1, 0, 0, 1, 1, 0, 0, 0), -1);
    // Input that isn't finite yields no sign at all, which keeps it apart from the 0 of cocircular
    // points.
    EXPECT_FALSE(incircle_sign(1, 0, 0, 1, -1, 0, 0, std::numeric_limits<double>::quiet_NaN()).has_value());
}

}  // namespace
}  // namespace qv::vector::exact::dyadic
