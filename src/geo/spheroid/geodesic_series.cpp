#include "geo/spheroid/geodesic_series.hpp"

#include <cstddef>

namespace qv::geo::spheroid::series {

namespace {

// p[0]·x^degree + ... + p[degree].
double horner(const double* p, int degree, double x) {
    double y = p[0];
    for (int i = 1; i <= degree; ++i) y = y * x + p[i];
    return y;
}

// The published order-6 tables. Each coefficient is a polynomial written
// as its numerators, highest power first, followed by a common denominator.

// C1[l] = ε^l · P_l(ε²) / d_l, l = 1..6, P_l of degree (6 - l)/2.
constexpr double kC1[] = {
    -1, 6, -16, 32,     //
    -9, 64, -128, 2048,  //
    9, -16, 768,         //
    3, -5, 512,          //
    -7, 1280,            //
    -7, 2048,
};
// C1'[l], the same layout.
constexpr double kC1Prime[] = {
    205, -432, 768, 1536,       //
    4005, -4736, 3840, 12288,   //
    -225, 116, 384,             //
    -7173, 2695, 7680,          //
    3467, 7680,                 //
    38081, 61440,
};
// C2[l], the same layout.
constexpr double kC2[] = {
    1, 2, 16, 32,       //
    35, 64, 384, 2048,  //
    15, 80, 768,        //
    7, 35, 512,         //
    63, 1280,           //
    77, 2048,
};

// A3: the coefficient of ε^j for j = 5 down to 0, each a polynomial in n
// of degree min(5 - j, j).
constexpr double kA3[] = {
    -3, 128,         //
    -2, -3, 64,      //
    -1, -3, -1, 16,  //
    3, -1, -2, 8,    //
    1, -1, 2,        //
    1, 1,
};
// C3[l], l = 1..5: the coefficient of ε^j for j = 5 down to l, a
// polynomial in n of degree min(5 - j, j).
constexpr double kC3[] = {
    3, 128,          // l = 1
    2, 5, 128,       //
    -1, 3, 3, 64,    //
    -1, 0, 1, 8,     //
    -1, 1, 4,        //
    5, 256,          // l = 2
    1, 3, 128,       //
    -3, -2, 3, 64,   //
    1, -3, 2, 32,    //
    7, 512,          // l = 3
    -10, 9, 384,     //
    5, -9, 5, 192,   //
    7, 512,          // l = 4
    -14, 7, 512,     //
    21, 2560,        // l = 5
};
// C4[l], l = 0..5: the coefficient of ε^j for j = 5 down to l, a
// polynomial in n of degree 5 - j.
constexpr double kC4[] = {
    97, 15015,                                      // l = 0
    1088, 156, 45045,                               //
    -224, -4784, 1573, 45045,                       //
    -10656, 14144, -4576, -858, 45045,              //
    64, 624, -4576, 6864, -3003, 15015,             //
    100, 208, 572, 3432, -12012, 30030, 45045,      //
    1, 9009,                                        // l = 1
    -2944, 468, 135135,                             //
    5792, 1040, -1287, 135135,                      //
    5952, -11648, 9152, -2574, 135135,              //
    -64, -624, 4576, -6864, 3003, 135135,           //
    8, 10725,                                       // l = 2
    1856, -936, 225225,                             //
    -8448, 4992, -1144, 225225,                     //
    -1440, 4160, -4576, 1716, 225225,               //
    -136, 63063,                                    // l = 3
    1024, -208, 105105,                             //
    3584, -3328, 1144, 315315,                      //
    -128, 135135,                                   // l = 4
    -2560, 832, 405405,                             //
    128, 99099,                                     // l = 5
};

// Fills c[1..6] from one of the ε tables.
void epsilon_sine_coefficients(const double* table, double eps, SineCoefficients& c) {
    const double eps2 = eps * eps;
    double power = eps;
    std::size_t at = 0;
    for (int l = 1; l <= kOrder; ++l) {
        const int degree = (kOrder - l) / 2;
        c[l] = power * horner(table + at, degree, eps2) / table[at + degree + 1];
        at += degree + 2;
        power *= eps;
    }
}

// Evaluates one row after another of an n table: every row is a polynomial
// of the given degree followed by its denominator.
class RowReader {
public:
    RowReader(const double* table, double n) : table_(table), n_(n) {}
    double next(int degree) {
        const double value = horner(table_ + at_, degree, n_) / table_[at_ + degree + 1];
        at_ += degree + 2;
        return value;
    }

private:
    const double* table_;
    double n_;
    std::size_t at_ = 0;
};

int min_int(int a, int b) { return a < b ? a : b; }

}  // namespace

double a1_minus_1(double eps) {
    const double eps2 = eps * eps;
    const double t = eps2 * (eps2 * (eps2 + 4.0) + 64.0) / 256.0;
    return (t + eps) / (1.0 - eps);
}

void c1(double eps, SineCoefficients& c) { epsilon_sine_coefficients(kC1, eps, c); }
void c1_prime(double eps, SineCoefficients& c) { epsilon_sine_coefficients(kC1Prime, eps, c); }

double a2_minus_1(double eps) {
    const double eps2 = eps * eps;
    const double t = eps2 * (eps2 * (-11.0 * eps2 - 28.0) - 192.0) / 256.0;
    return (t - eps) / (1.0 + eps);
}

void c2(double eps, SineCoefficients& c) { epsilon_sine_coefficients(kC2, eps, c); }

EllipsoidCoefficients ellipsoid_coefficients(double n) {
    EllipsoidCoefficients k;
    std::size_t at = 0;
    RowReader a3_rows(kA3, n);
    for (int j = kOrder - 1; j >= 0; --j) k.a3x[at++] = a3_rows.next(min_int(kOrder - 1 - j, j));

    at = 0;
    RowReader c3_rows(kC3, n);
    for (int l = 1; l < kOrder; ++l) {
        for (int j = kOrder - 1; j >= l; --j) k.c3x[at++] = c3_rows.next(min_int(kOrder - 1 - j, j));
    }

    at = 0;
    RowReader c4_rows(kC4, n);
    for (int l = 0; l < kOrder; ++l) {
        for (int j = kOrder - 1; j >= l; --j) k.c4x[at++] = c4_rows.next(kOrder - 1 - j);
    }
    return k;
}

double a3(const EllipsoidCoefficients& k, double eps) { return horner(k.a3x.data(), kOrder - 1, eps); }

void c3(const EllipsoidCoefficients& k, double eps, SineCoefficients& c) {
    // C3[l] = ε^l · (a polynomial in ε of degree 5 - l).
    double power = 1.0;
    std::size_t at = 0;
    for (int l = 1; l < kOrder; ++l) {
        const int degree = kOrder - 1 - l;
        power *= eps;
        c[l] = power * horner(k.c3x.data() + at, degree, eps);
        at += degree + 1;
    }
}

void c4(const EllipsoidCoefficients& k, double eps, CosineCoefficients& c) {
    // C4[l] = ε^l · (a polynomial in ε of degree 5 - l).
    double power = 1.0;
    std::size_t at = 0;
    for (int l = 0; l < kOrder; ++l) {
        const int degree = kOrder - 1 - l;
        c[l] = power * horner(k.c4x.data() + at, degree, eps);
        at += degree + 1;
        power *= eps;
    }
}

double sine_series(double sinx, double cosx, const double* c, int count) {
    // Clenshaw: b_k = c_k + 2 cos 2x · b_(k+1) - b_(k+2); the sum is
    // b_1 · sin 2x.
    const double twice_cos2x = 2.0 * (cosx - sinx) * (cosx + sinx);
    double b1 = 0.0;
    double b2 = 0.0;
    for (int k = count; k >= 1; --k) {
        const double b0 = c[k] + twice_cos2x * b1 - b2;
        b2 = b1;
        b1 = b0;
    }
    return 2.0 * sinx * cosx * b1;
}

double cosine_series(double sinx, double cosx, const double* c, int count) {
    // The same recurrence down to b_0; the sum is cos x · (b_0 - b_1).
    const double twice_cos2x = 2.0 * (cosx - sinx) * (cosx + sinx);
    double b1 = 0.0;
    double b2 = 0.0;
    for (int k = count - 1; k >= 0; --k) {
        const double b0 = c[k] + twice_cos2x * b1 - b2;
        b2 = b1;
        b1 = b0;
    }
    return cosx * (b1 - b2);
}

}  // namespace qv::geo::spheroid::series
