// The order-6 series of the geodesic solver (Karney, "Algorithms for
// geodesics", 2013), in the third flattening n and in ε, the expansion
// parameter of a geodesic. The ε series (A1, C1, C1', A2, C2) are fixed;
// the coefficients of A3, C3 and C4 are polynomials in n, evaluated once per
// ellipsoid. Sums of the trigonometric series use Clenshaw's recurrence.
#pragma once

#include <array>

namespace qv::geo::spheroid::series {

inline constexpr int kOrder = 6;

// Coefficient arrays indexed as the series terms: C1[1..6] multiply
// sin 2σ .. sin 12σ (C1[0] unused), likewise C1', C2 and C3[1..5]; C4[0..5]
// multiply cos σ .. cos 11σ.
using SineCoefficients = std::array<double, kOrder + 1>;
using CosineCoefficients = std::array<double, kOrder>;

// A1 - 1 and the C1 coefficients of the distance integral I1.
double a1_minus_1(double eps);
void c1(double eps, SineCoefficients& c);
// The coefficients of the reverted series: σ from the distance τ.
void c1_prime(double eps, SineCoefficients& c);
// A2 - 1 and the C2 coefficients of the integral I2 (reduced length).
double a2_minus_1(double eps);
void c2(double eps, SineCoefficients& c);

// The n-polynomials of one ellipsoid, in the order the ε evaluations read
// them (highest power of ε first within each coefficient).
struct EllipsoidCoefficients {
    std::array<double, 6> a3x{};
    std::array<double, 15> c3x{};
    std::array<double, 21> c4x{};

    friend bool operator==(const EllipsoidCoefficients&, const EllipsoidCoefficients&) = default;
};
EllipsoidCoefficients ellipsoid_coefficients(double n);

// A3 (longitude integral), C3[1..5] and C4[0..5] (area integral) at ε.
double a3(const EllipsoidCoefficients& k, double eps);
void c3(const EllipsoidCoefficients& k, double eps, SineCoefficients& c);
void c4(const EllipsoidCoefficients& k, double eps, CosineCoefficients& c);

// Σ c[k]·sin(2kx) for k = 1..count, and Σ c[k]·cos((2k+1)x) for
// k = 0..count-1, from sin x and cos x.
double sine_series(double sinx, double cosx, const double* c, int count);
double cosine_series(double sinx, double cosx, const double* c, int count);

}  // namespace qv::geo::spheroid::series
