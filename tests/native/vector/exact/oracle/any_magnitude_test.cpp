// The staged tests against exact dyadic arithmetic far from the magnitudes
// where the floating-point filter works: near 2^-1000, where every product
// underflows, among subnormals, near 2^1000, where products overflow, and with
// magnitudes spread from one end of the doubles to the other.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vector/exact/oracle/incircle.hpp"
#include "vector/exact/dyadic/oracle.hpp"
#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::oracle {
using predicates::orient2d_with_stage;

namespace {

struct Scale {
    const char* name;
    int low;   // exponents of the coordinates drawn, inclusive
    int high;
};

const Scale kScales[] = {
    {"near 2^-1000", -1010, -990},
    {"subnormal", -1074, -1023},
    {"near 2^1000", 990, 1015},
    {"spread over the whole range", -1074, 1015},
};

class AnyMagnitude : public ::testing::TestWithParam<Scale> {};

// Nearly degenerate cases, so that the sign hangs on the last bits: points on
// a line (or circle) through small integers, scaled by one power of two and
// nudged by a unit in the last place now and then.
TEST_P(AnyMagnitude, SignsMatchExactArithmetic) {
    std::mt19937_64 rng(1000 + GetParam().low);
    std::uniform_int_distribution<int> small(-8, 8);
    std::uniform_int_distribution<int> power(GetParam().low, GetParam().high);
    std::uniform_int_distribution<int> nudge(0, 3);
    int nonzero = 0;
    const auto coordinate = [&](double integer, int p) {
        double v = std::ldexp(integer, p);
        if (nudge(rng) == 0) v = std::nextafter(v, nudge(rng) < 2 ? INFINITY : -INFINITY);
        return std::isfinite(v) ? v : 0.0;
    };
    for (int n = 0; n < 4000; ++n) {
        const bool spread = GetParam().high - GetParam().low > 1000;
        const int p = power(rng);
        const auto scale = [&] { return spread ? power(rng) : p; };
        const double t = small(rng);
        // a, b, c on the line y = 2x + 1 (before nudging), in one scale or in
        // scales of their own.
        const double ax = coordinate(1, scale()), ay = coordinate(3, scale());
        const double bx = coordinate(t, scale()), by = coordinate(2 * t + 1, scale());
        const double cx = coordinate(-t, scale()), cy = coordinate(1 - 2 * t, scale());
        const int want = *dyadic::orientation_sign(ax, ay, bx, by, cx, cy);
        EXPECT_EQ(dyadic::sign_of(orient2d_with_stage(ax, ay, bx, by, cx, cy).value), want)
            << ax << ' ' << ay << ' ' << bx << ' ' << by << ' ' << cx << ' ' << cy;
        nonzero += want != 0;
        // Four points of the circle of radius 5 about the origin.
        const double dx = coordinate(small(rng) < 0 ? 3 : -4, scale()), dy = coordinate(small(rng) < 0 ? 4 : 3, scale());
        const double ex = coordinate(5, scale()), ey = coordinate(0, scale());
        const double fx = coordinate(0, scale()), fy = coordinate(-5, scale());
        const double gx = coordinate(-3, scale()), gy = coordinate(-4, scale());
        const int circle = *dyadic::incircle_sign(dx, dy, ex, ey, fx, fy, gx, gy);
        EXPECT_EQ(dyadic::sign_of(incircle_with_stage(dx, dy, ex, ey, fx, fy, gx, gy).value), circle)
            << dx << ' ' << dy << ' ' << ex << ' ' << ey << ' ' << fx << ' ' << fy << ' ' << gx << ' ' << gy;
    }
    // Not all collinear: the nudges moved many points off the line.
    EXPECT_GT(nonzero, 500);
}

INSTANTIATE_TEST_SUITE_P(Scales, AnyMagnitude, ::testing::ValuesIn(kScales), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// Products of 2^-1000-sized differences are all below the smallest double:
// the rounded determinant is zero whatever the points.
TEST(AnyMagnitude, UnderflowingTurnKeepsItsSign) {
    const double u = 0x1p-1000;
    EXPECT_GT(orient2d_with_stage(0, 0, u, 0, 0, u).value, 0.0);
    EXPECT_LT(orient2d_with_stage(0, 0, 0, u, u, 0).value, 0.0);
    EXPECT_EQ(orient2d_with_stage(0, 0, u, u, 2 * u, 2 * u).value, 0.0);
    const double tiny = 0x1p-1074;
    EXPECT_GT(incircle_with_stage(0, 0, 2 * tiny, 0, 0, 2 * tiny, tiny, tiny).value, 0.0);
}

}  // namespace
}  // namespace qv::vector::exact::oracle
