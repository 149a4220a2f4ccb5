// The normalised Legendre functions: closed forms at low degree, and the
// addition theorem (the squares of one degree sum to 2n + 1) through degree
// 120, which a wrong factor anywhere in the recursion breaks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geo/vertical_datum/harmonic_surface.hpp"
#include "geo/vertical_datum/legendre.hpp"
#include "geo/vertical_datum/multiple_angles.hpp"

namespace qv::geo::vertical_datum {
namespace {

TEST(Legendre, LowDegreesEqualTheirClosedForms) {
    // The angles are measured from the pole: 0 is the pole itself, 1.5707963267948966 the equator,
    // and the last two have a negative cosine, which exposes sign errors in the odd terms.
    for (double theta : {0.0, 0.3, 1.1, 1.5707963267948966, 2.4, 3.14159}) {
        const double t = std::cos(theta);
        const double u = std::sin(theta);
        std::vector<double> p(legendre_count(3));
        normalized_legendre(3, t, u, p);
        // The closed forms fix the scaling: the squares of one degree sum to 2n + 1, so degree 1
        // gives 3t² + 3u² = 3. They also fix the sign, since (1, 1) is +sqrt(3) u with no
        // alternating factor for odd orders.
        EXPECT_DOUBLE_EQ(p[triangle_index(0, 0)], 1.0);
        EXPECT_NEAR(p[triangle_index(1, 0)], std::sqrt(3.0) * t, 1e-15);
        EXPECT_NEAR(p[triangle_index(1, 1)], std::sqrt(3.0) * u, 1e-15);
        EXPECT_NEAR(p[triangle_index(2, 0)], std::sqrt(5.0) * (3 * t * t - 1) / 2, 1e-14);
        EXPECT_NEAR(p[triangle_index(2, 1)], std::sqrt(15.0) * t * u, 1e-14);
        EXPECT_NEAR(p[triangle_index(2, 2)], std::sqrt(15.0) / 2 * u * u, 1e-14);
        EXPECT_NEAR(p[triangle_index(3, 0)], std::sqrt(7.0) * (5 * t * t * t - 3 * t) / 2, 1e-14);
        EXPECT_NEAR(p[triangle_index(3, 1)], std::sqrt(42.0) / 4 * u * (5 * t * t - 1), 1e-14);
        EXPECT_NEAR(p[triangle_index(3, 2)], std::sqrt(105.0) / 2 * t * u * u, 1e-14);
        EXPECT_NEAR(p[triangle_index(3, 3)], std::sqrt(70.0) / 4 * u * u * u, 1e-14);
    }
}

TEST(Legendre, EachDegreeHoldsTheAdditionTheoremToDegree120) {
    std::vector<double> p(legendre_count(120));
    // At 1e-3 the highest orders carry about u^120 = 1e-360, which is below the smallest double.
    // They may vanish, but the sum must still hold.
    for (double theta : {1e-3, 0.2, 0.7853981633974483, 1.4, 1.5707963267948966, 2.9}) {
        normalized_legendre(120, std::cos(theta), std::sin(theta), p);
        for (std::size_t n = 0; n <= 120; ++n) {
            double squares = 0.0;
            for (std::size_t m = 0; m <= n; ++m) squares += p[triangle_index(n, m)] * p[triangle_index(n, m)];
            // The tolerance grows with the expected sum: at n = 120 that is 241, with 2.41e-9
            // allowed.
            ASSERT_NEAR(squares, 2.0 * n + 1.0, 1e-11 * (2.0 * n + 1.0)) << "n=" << n << " theta=" << theta;
        }
    }
}

TEST(Legendre, AtThePoleOnlyZonalTermsRemain) {
    std::vector<double> p(legendre_count(120));
    // Passing exactly 1 and 0 is what lets the orders above 0 be compared with zero without a
    // tolerance: each has a factor u^m.
    normalized_legendre(120, 1.0, 0.0, p);
    for (std::size_t n = 0; n <= 120; ++n) {
        // The unscaled polynomial is 1 at the pole, so the scale remains: sqrt(9) = 3 for n = 4.
        EXPECT_NEAR(p[triangle_index(n, 0)], std::sqrt(2.0 * n + 1.0), 1e-12 * std::sqrt(2.0 * n + 1.0)) << n;
        for (std::size_t m = 1; m <= n; ++m) ASSERT_EQ(p[triangle_index(n, m)], 0.0);
    }
}

TEST(MultipleAngles, TheRecurrenceFollowsTheLibraryFunctions) {
    // Orders 0 through 120 need 121 entries.
    std::vector<double> c(121);
    std::vector<double> s(121);
    // The negative angle checks the sign of the sines, and 120 * 3.0 = 360 radians runs through
    // many full turns. The fixed tolerance limits the error the recurrence gathers on the way to
    // order 120.
    for (double lambda : {0.0, 0.1, -2.0, 3.0}) {
        multiple_angles(lambda, 120, c, s);
        for (int m = 0; m <= 120; ++m) {
            ASSERT_NEAR(c[m], std::cos(m * lambda), 1e-12) << m;
            ASSERT_NEAR(s[m], std::sin(m * lambda), 1e-12) << m;
        }
    }
}

}  // namespace
}  // namespace qv::geo::vertical_datum
