#include "geo/spheroid/geodesic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "geo/spheroid/degree_math.hpp"

namespace qv::geo::spheroid {

namespace {

using series::kOrder;
using series::SineCoefficients;

constexpr double kPi = std::numbers::pi;

// The solver's tolerances.
constexpr double kTol0 = std::numeric_limits<double>::epsilon();  // 2^-52
constexpr double kTol1 = 200.0 * kTol0;
constexpr double kTol2 = 1.4901161193847656e-8;  // √tol0 = 2^-26
constexpr double kTolB = kTol0;                  // bisection stops below this
constexpr double kXThresh = 1000.0 * kTol2;
// √(smallest normal double) = 2^-511: squares of it do not underflow.
constexpr double kTiny = 1.4916681462400413e-154;
constexpr int kMaxNewton = 20;                       // Newton steps, then bisection only
constexpr int kMaxEvaluations = kMaxNewton + 53 + 10;  // then enough bisections for 53 bits

double sq(double x) { return x * x; }

// The positive root k of k⁴ + 2k³ - (x² + y² - 1)k² - 2y²k - y² = 0, which
// places the start azimuth of a nearly antipodal line (Karney 2013, eq. 55).
double astroid_root(double x, double y) {
    const double p = sq(x);
    const double q = sq(y);
    const double r = (p + q - 1.0) / 6.0;
    // y = 0 with |x| <= 1: the root is 0.
    if (q == 0.0 && r <= 0.0) return 0.0;
    // S and the discriminant are those of the cubic multiplied by r³ so
    // that r = 0 divides nothing.
    const double s = p * q / 4.0;
    const double r2 = sq(r);
    const double r3 = r * r2;
    const double disc = s * (s + 2.0 * r3);
    double u = r;
    if (disc >= 0.0) {
        double t3 = s + r3;
        // The sign of the root that keeps |T³| large: no cancellation, and
        // the same u either way.
        t3 += t3 < 0.0 ? -std::sqrt(disc) : std::sqrt(disc);
        const double t = std::cbrt(t3);
        u += t + (t != 0.0 ? r2 / t : 0.0);
    } else {
        // Three real roots (then r < 0): the one without cancellation.
        const double angle = std::atan2(std::sqrt(-disc), -(s + r3));
        u += 2.0 * r * std::cos(angle / 3.0);
    }
    const double v = std::sqrt(sq(u) + q);
    const double uv = u < 0.0 ? q / (v - u) : u + v;  // u + v without cancellation
    const double w = (uv - q) / (2.0 * v);
    return uv / (std::sqrt(uv + sq(w)) + w);
}

// sin and cos of the reduced latitude, cos at least tiny so that a pole
// still has a direction.
SinCos reduced_latitude(double lat_deg, double f1) {
    const SinCos phi = sincos_degrees(lat_deg);
    double s = f1 * phi.sin;
    double c = phi.cos;
    normalise_pair(s, c);
    return {s, std::max(kTiny, c)};
}

}  // namespace

// One evaluation of the longitude error for a trial start azimuth: v is
// λ12(α1) minus the wanted λ12, dv its derivative by α1.
struct Geodesic::Lambda {
    double v = 0.0;
    double dv = 0.0;
    double salp2 = 0.0, calp2 = 0.0;
    double sig12 = 0.0;
    double ssig1 = 0.0, csig1 = 0.0, ssig2 = 0.0, csig2 = 0.0;
    double eps = 0.0;
    double domg12 = 0.0;
};

// The starting azimuth. A non-negative sig12 means the line was short
// enough to be solved outright, with salp2, calp2 and dnm set.
struct Geodesic::Start {
    double sig12 = -1.0;
    double salp1 = 0.0, calp1 = 0.0;
    double salp2 = 0.0, calp2 = 0.0;
    double dnm = 0.0;
};

Geodesic::Geodesic(double a, double f)
    : a_(a),
      f_(f),
      f1_(1.0 - f),
      e2_(f * (2.0 - f)),
      ep2_(e2_ / sq(f1_)),
      n_(f / (2.0 - f)),
      b_(a * f1_),
      c2_(0.0),
      etol2_(0.1 * kTol2 / std::sqrt(std::max(0.001, std::abs(f)) * std::min(1.0, 1.0 - f / 2.0) / 2.0)),
      coefficients_(series::ellipsoid_coefficients(n_)) {
    // The authalic radius: (a² + b²·atanh(e)/e) / 2, with atanh written
    // through log1p for accuracy at small e, and atan for a prolate body.
    double t = 1.0;
    if (e2_ > 0.0) {
        const double e = std::sqrt(e2_);
        t = 0.5 * std::log1p(2.0 * e / (1.0 - e)) / e;
    } else if (e2_ < 0.0) {
        const double e = std::sqrt(-e2_);
        t = std::atan(e) / e;
    }
    c2_ = (sq(a_) + sq(b_) * t) / 2.0;
}

const Geodesic& Geodesic::wgs84() {
    static const Geodesic solver(6378137.0, 1.0 / 298.257223563);
    return solver;
}

double Geodesic::eps_of(double k2) const { return k2 / (2.0 * (1.0 + std::sqrt(1.0 + k2)) + k2); }

Geodesic::Lengths Geodesic::lengths(double eps, double sig12, double ssig1, double csig1, double dn1, double ssig2,
                                    double csig2, double dn2, bool want_distance) {
    SineCoefficients c1{};
    SineCoefficients c2{};
    const double a1m1 = series::a1_minus_1(eps);
    series::c1(eps, c1);
    const double a2m1 = series::a2_minus_1(eps);
    series::c2(eps, c2);
    const double a1 = 1.0 + a1m1;
    const double a2 = 1.0 + a2m1;

    Lengths out;
    out.m0 = a1m1 - a2m1;
    double j12 = 0.0;
    if (want_distance) {
        const double b1 = series::sine_series(ssig2, csig2, c1.data(), kOrder) -
                          series::sine_series(ssig1, csig1, c1.data(), kOrder);
        out.s12b = a1 * (sig12 + b1);
        const double b2 = series::sine_series(ssig2, csig2, c2.data(), kOrder) -
                          series::sine_series(ssig1, csig1, c2.data(), kOrder);
        j12 = out.m0 * sig12 + (a1 * b1 - a2 * b2);
    } else {
        // One series instead of two when only the reduced length is wanted.
        for (int l = 1; l <= kOrder; ++l) c2[l] = a1 * c1[l] - a2 * c2[l];
        j12 = out.m0 * sig12 + (series::sine_series(ssig2, csig2, c2.data(), kOrder) -
                                series::sine_series(ssig1, csig1, c2.data(), kOrder));
    }
    // The products in parentheses cancel exactly for coincident points.
    out.m12b = dn2 * (csig1 * ssig2) - dn1 * (ssig1 * csig2) - csig1 * csig2 * j12;
    return out;
}

Geodesic::Lambda Geodesic::lambda12(double sbet1, double cbet1, double dn1, double sbet2, double cbet2, double dn2,
                                    double salp1, double calp1, double slam12, double clam12,
                                    bool with_derivative) const {
    // The equatorial line was handled before; break its degeneracy.
    if (sbet1 == 0.0 && calp1 == 0.0) calp1 = -kTiny;

    Lambda out;
    const double salp0 = salp1 * cbet1;                      // Clairaut
    const double calp0 = std::hypot(calp1, salp1 * sbet1);   // > 0

    // σ and ω (longitude on the auxiliary sphere) at the start.
    out.ssig1 = sbet1;
    const double somg1 = salp0 * sbet1;
    out.csig1 = calp1 * cbet1;
    const double comg1 = out.csig1;
    normalise_pair(out.ssig1, out.csig1);

    // At the end, with the symmetric case |β2| = -β1 kept exactly symmetric
    // (otherwise the Newton iteration can meet a singularity there).
    out.salp2 = cbet2 != cbet1 ? salp0 / cbet2 : salp1;
    out.calp2 = cbet2 != cbet1 || std::abs(sbet2) != -sbet1
                    ? std::sqrt(sq(calp1 * cbet1) + (cbet1 < -sbet1 ? (cbet2 - cbet1) * (cbet1 + cbet2)
                                                                   : (sbet1 - sbet2) * (sbet1 + sbet2))) /
                          cbet2
                    : std::abs(calp1);
    out.ssig2 = sbet2;
    const double somg2 = salp0 * sbet2;
    out.csig2 = out.calp2 * cbet2;
    const double comg2 = out.csig2;
    normalise_pair(out.ssig2, out.csig2);

    // σ12 and ω12, both in [0, π].
    out.sig12 = std::atan2(std::max(0.0, out.csig1 * out.ssig2 - out.ssig1 * out.csig2) + 0.0,
                           out.csig1 * out.csig2 + out.ssig1 * out.ssig2);
    const double somg12 = std::max(0.0, comg1 * somg2 - somg1 * comg2) + 0.0;
    const double comg12 = comg1 * comg2 + somg1 * somg2;
    // ω12 less the wanted λ12, taken as one angle.
    const double eta = std::atan2(somg12 * clam12 - comg12 * slam12, comg12 * clam12 + somg12 * slam12);

    const double k2 = sq(calp0) * ep2_;
    out.eps = eps_of(k2);
    SineCoefficients c3{};
    series::c3(coefficients_, out.eps, c3);
    const double b312 = series::sine_series(out.ssig2, out.csig2, c3.data(), kOrder - 1) -
                        series::sine_series(out.ssig1, out.csig1, c3.data(), kOrder - 1);
    out.domg12 = -f_ * series::a3(coefficients_, out.eps) * salp0 * (out.sig12 + b312);
    out.v = eta + out.domg12;

    if (with_derivative) {
        if (out.calp2 == 0.0) {
            out.dv = -2.0 * f1_ * dn1 / sbet1;
        } else {
            const Lengths l = lengths(out.eps, out.sig12, out.ssig1, out.csig1, dn1, out.ssig2, out.csig2, dn2, false);
            out.dv = l.m12b * f1_ / (out.calp2 * cbet2);
        }
    }
    return out;
}

Geodesic::Start Geodesic::inverse_start(double sbet1, double cbet1, double dn1, double sbet2, double cbet2,
                                        double dn2, double lam12, double slam12, double clam12) const {
    Start out;
    // β12 = β2 - β1 in [0, π); β12a = β2 + β1 in (-π, 0].
    const double sbet12 = sbet2 * cbet1 - cbet2 * sbet1;
    const double cbet12 = cbet2 * cbet1 + sbet2 * sbet1;
    const double sbet12a = sbet2 * cbet1 + cbet2 * sbet1;
    const bool short_line = cbet12 >= 0.0 && sbet12 < 0.5 && cbet2 * lam12 < 0.5;

    double somg12 = slam12;
    double comg12 = clam12;
    if (short_line) {
        // A sphere of the mean radius of curvature along the line.
        double sbetm2 = sq(sbet1 + sbet2);
        sbetm2 /= sbetm2 + sq(cbet1 + cbet2);
        out.dnm = std::sqrt(1.0 + ep2_ * sbetm2);
        const double omg12 = lam12 / (f1_ * out.dnm);
        somg12 = std::sin(omg12);
        comg12 = std::cos(omg12);
    }

    // The great-circle azimuth on the auxiliary sphere.
    out.salp1 = cbet2 * somg12;
    out.calp1 = comg12 >= 0.0 ? sbet12 + cbet2 * sbet1 * sq(somg12) / (1.0 + comg12)
                              : sbet12a - cbet2 * sbet1 * sq(somg12) / (1.0 - comg12);
    const double ssig12 = std::hypot(out.salp1, out.calp1);
    const double csig12 = sbet1 * sbet2 + cbet1 * cbet2 * comg12;

    if (short_line && ssig12 < etol2_) {
        // So short that the sphere is the answer.
        out.salp2 = cbet1 * somg12;
        out.calp2 = sbet12 - cbet1 * sbet2 * (comg12 >= 0.0 ? sq(somg12) / (1.0 + comg12) : 1.0 - comg12);
        normalise_pair(out.salp2, out.calp2);
        out.sig12 = std::atan2(ssig12, csig12);
    } else if (std::abs(n_) > 0.1 || csig12 >= 0.0 || ssig12 >= 6.0 * std::abs(n_) * kPi * sq(cbet1)) {
        // The spherical start is good enough (or, too eccentric, the best
        // there is).
    } else {
        // Nearly antipodal: scale to coordinates (x, y) around the antipode
        // in which the cut lies on y = 0, x in [-1, 1].
        double x = 0.0;
        double y = 0.0;
        double lamscale = 0.0;
        const double lam12x = std::atan2(-slam12, -clam12);  // λ12 - π
        if (f_ >= 0.0) {
            const double eps = eps_of(sq(sbet1) * ep2_);
            lamscale = f_ * cbet1 * series::a3(coefficients_, eps) * kPi;
            const double betscale = lamscale * cbet1;
            x = lam12x / lamscale;
            y = sbet12a / betscale;
        } else {
            const double cbet12a = cbet2 * cbet1 - sbet2 * sbet1;
            const double bet12a = std::atan2(sbet12a, cbet12a);
            const Lengths l = lengths(n_, kPi + bet12a, sbet1, -cbet1, dn1, sbet2, cbet2, dn2, false);
            x = -1.0 + l.m12b / (cbet1 * cbet2 * l.m0 * kPi);
            const double betscale = x < -0.01 ? sbet12a / x : -f_ * sq(cbet1) * kPi;
            lamscale = betscale / cbet1;
            y = lam12x / lamscale;
        }

        if (y > -kTol1 && x > -1.0 - kXThresh) {
            // On the cut itself.
            if (f_ >= 0.0) {
                out.salp1 = std::min(1.0, -x);
                out.calp1 = -std::sqrt(1.0 - sq(out.salp1));
            } else {
                out.calp1 = std::max(x > -kTol1 ? 0.0 : -1.0, x);
                out.salp1 = std::sqrt(1.0 - sq(out.calp1));
            }
        } else {
            // From the astroid: ω12 near π (as its supplement), then the
            // spherical azimuth for that ω12.
            const double k = astroid_root(x, y);
            const double omg12a = lamscale * (f_ >= 0.0 ? -x * k / (1.0 + k) : -y * (1.0 + k) / k);
            somg12 = std::sin(omg12a);
            comg12 = -std::cos(omg12a);
            out.salp1 = cbet2 * somg12;
            out.calp1 = sbet12a - cbet2 * sbet1 * sq(somg12) / (1.0 - comg12);
        }
    }
    // Written so that a NaN passes to the normalisation.
    if (!(out.salp1 <= 0.0)) {
        normalise_pair(out.salp1, out.calp1);
    } else {
        out.salp1 = 1.0;
        out.calp1 = 0.0;
    }
    return out;
}

GeodesicDirect Geodesic::direct(double lat1, double lon1, double azi1, double s12) const {
    const SinCos alp1 = sincos_degrees(round_small_angle(normalise_degrees(azi1)));
    const SinCos bet1 = reduced_latitude(round_small_angle(fix_latitude(lat1)), f1_);
    const double sbet1 = bet1.sin;
    const double cbet1 = bet1.cos;

    // The equatorial azimuth α0, and σ1, ω1 measured from the northward
    // equator crossing.
    const double salp0 = alp1.sin * cbet1;
    const double calp0 = std::hypot(alp1.cos, alp1.sin * sbet1);
    double ssig1 = sbet1;
    const double somg1 = salp0 * sbet1;
    double csig1 = sbet1 != 0.0 || alp1.cos != 0.0 ? cbet1 * alp1.cos : 1.0;
    const double comg1 = csig1;
    normalise_pair(ssig1, csig1);

    const double k2 = sq(calp0) * ep2_;
    const double eps = eps_of(k2);
    const double a1m1 = series::a1_minus_1(eps);
    SineCoefficients c1{};
    SineCoefficients c1p{};
    SineCoefficients c3{};
    series::c1(eps, c1);
    series::c1_prime(eps, c1p);
    series::c3(coefficients_, eps, c3);
    const double b11 = series::sine_series(ssig1, csig1, c1.data(), kOrder);
    const double a3c = -f_ * salp0 * series::a3(coefficients_, eps);
    const double b31 = series::sine_series(ssig1, csig1, c3.data(), kOrder - 1);

    // τ1 = σ1 + B11, then σ12 from τ12 by the reverted series.
    const double stau1 = ssig1 * std::cos(b11) + csig1 * std::sin(b11);
    const double ctau1 = csig1 * std::cos(b11) - ssig1 * std::sin(b11);
    const double tau12 = s12 / (b_ * (1.0 + a1m1));
    const double st = std::sin(tau12);
    const double ct = std::cos(tau12);
    const double b12 = -series::sine_series(stau1 * ct + ctau1 * st, ctau1 * ct - stau1 * st, c1p.data(), kOrder);
    double sig12 = tau12 - (b12 - b11);
    double ssig12 = std::sin(sig12);
    double csig12 = std::cos(sig12);
    if (std::abs(f_) > 0.01) {
        // The reverted series loses accuracy on strongly flattened bodies:
        // one Newton step on the distance integral puts it back.
        const double ssig2 = ssig1 * csig12 + csig1 * ssig12;
        const double csig2 = csig1 * csig12 - ssig1 * ssig12;
        const double b12n = series::sine_series(ssig2, csig2, c1.data(), kOrder);
        const double serr = (1.0 + a1m1) * (sig12 + (b12n - b11)) - s12 / b_;
        sig12 -= serr / std::sqrt(1.0 + k2 * sq(ssig2));
        ssig12 = std::sin(sig12);
        csig12 = std::cos(sig12);
    }

    double ssig2 = ssig1 * csig12 + csig1 * ssig12;
    double csig2 = csig1 * csig12 - ssig1 * ssig12;
    const double sbet2 = calp0 * ssig2;
    double cbet2 = std::hypot(salp0, calp0 * csig2);
    if (cbet2 == 0.0) {
        // Through a pole along a meridian: keep a direction.
        cbet2 = kTiny;
        csig2 = kTiny;
    }
    const double salp2 = salp0;
    const double calp2 = calp0 * csig2;

    const double somg2 = salp0 * ssig2;
    const double comg2 = csig2;
    const double omg12 = std::atan2(somg2 * comg1 - comg2 * somg1, comg2 * comg1 + somg2 * somg1);
    const double lam12 =
        omg12 + a3c * (sig12 + (series::sine_series(ssig2, csig2, c3.data(), kOrder - 1) - b31));
    const double lon12 = lam12 * kDegreesPerRadian;

    GeodesicDirect out;
    out.lat2 = atan2_degrees(sbet2, f1_ * cbet2);
    out.lon2 = normalise_degrees(normalise_degrees(lon1) + normalise_degrees(lon12));
    out.azi2 = atan2_degrees(salp2, calp2);
    out.a12 = sig12 * kDegreesPerRadian;
    return out;
}

// The two points moved by symmetry into the case the solver handles:
// 0 <= λ12 <= 180, -90 <= lat1 <= -0 and lat1 <= lat2 <= -lat1, with the
// signs that undo the moves.
struct Geodesic::InverseFrame {
    int swapp = 1;  // -1 when the points were swapped
    int lonsign = 1;
    int latsign = 1;
    double lat1 = 0.0;
    double lon12 = 0.0;
    double lam12 = 0.0;
    double slam12 = 0.0, clam12 = 0.0;
    // 180° - λ12, exact to the error term: decides the equatorial case.
    double lon12_supplement = 0.0;
    double sbet1 = 0.0, cbet1 = 0.0, dn1 = 0.0;
    double sbet2 = 0.0, cbet2 = 0.0, dn2 = 0.0;
};

// The line found in the frame: azimuths at both ends, arc and distance,
// and ω12 for the area, as sine and cosine or as an angle still to be
// turned into them.
struct Geodesic::InverseSolution {
    bool meridian = false;
    double salp1 = 0.0, calp1 = 0.0, salp2 = 0.0, calp2 = 0.0;
    double sig12 = 0.0, s12x = 0.0;
    double a12 = 0.0;
    double omg12 = 0.0;
    bool omg12_as_angle = true;
    double somg12 = 0.0, comg12 = 0.0;
};

Geodesic::InverseFrame Geodesic::inverse_frame(double lat1, double lon1, double lat2, double lon2) const {
    InverseFrame fr;
    // The longitude difference with its rounding error, made non-negative.
    const ExactSum difference = longitude_difference(lon1, lon2);
    fr.lonsign = std::signbit(difference.sum) ? -1 : 1;
    fr.lon12 = fr.lonsign * difference.sum;
    const double lon12_error = fr.lonsign * difference.error;
    fr.lam12 = fr.lon12 * kRadiansPerDegree;
    const SinCos lam = sincos_degrees(fr.lon12, lon12_error);
    fr.slam12 = lam.sin;
    fr.clam12 = lam.cos;
    fr.lon12_supplement = (180.0 - fr.lon12) - lon12_error;

    lat1 = round_small_angle(fix_latitude(lat1));
    lat2 = round_small_angle(fix_latitude(lat2));
    // Point 1 is the one farther from the equator (or the NaN), and south.
    fr.swapp = std::abs(lat1) < std::abs(lat2) || std::isnan(lat2) ? -1 : 1;
    if (fr.swapp < 0) {
        fr.lonsign = -fr.lonsign;
        std::swap(lat1, lat2);
    }
    fr.latsign = std::signbit(lat1) ? 1 : -1;
    lat1 *= fr.latsign;
    lat2 *= fr.latsign;
    fr.lat1 = lat1;

    const SinCos bet1 = reduced_latitude(lat1, f1_);
    SinCos bet2 = reduced_latitude(lat2, f1_);
    fr.sbet1 = bet1.sin;
    fr.cbet1 = bet1.cos;
    // When |β2| equals |β1| up to rounding, make it exactly equal: the
    // symmetric case is decided by exact comparisons below.
    if (fr.cbet1 < -fr.sbet1) {
        if (bet2.cos == fr.cbet1) bet2.sin = std::copysign(fr.sbet1, bet2.sin);
    } else if (std::abs(bet2.sin) == -fr.sbet1) {
        bet2.cos = fr.cbet1;
    }
    fr.sbet2 = bet2.sin;
    fr.cbet2 = bet2.cos;
    fr.dn1 = std::sqrt(1.0 + ep2_ * sq(fr.sbet1));
    fr.dn2 = std::sqrt(1.0 + ep2_ * sq(fr.sbet2));
    return fr;
}

bool Geodesic::solve_meridian(const InverseFrame& fr, InverseSolution& sol) const {
    // Along the meridian: head for the other longitude, arrive heading
    // north.
    sol.calp1 = fr.clam12;
    sol.salp1 = fr.slam12;
    sol.calp2 = 1.0;
    sol.salp2 = 0.0;
    const double ssig1 = fr.sbet1;
    const double csig1 = sol.calp1 * fr.cbet1;
    const double ssig2 = fr.sbet2;
    const double csig2 = sol.calp2 * fr.cbet2;
    sol.sig12 = std::atan2(std::max(0.0, csig1 * ssig2 - ssig1 * csig2) + 0.0, csig1 * csig2 + ssig1 * ssig2);
    // On a meridian k² = e'², so ε is the third flattening n.
    Lengths l = lengths(n_, sol.sig12, ssig1, csig1, fr.dn1, ssig2, csig2, fr.dn2, true);
    // m12 < 0 means a prolate ellipsoid and points too close to
    // antipodal for the meridian to be the shortest path.
    if (!(sol.sig12 < kTol2 || l.m12b >= 0.0)) return false;
    // Coincident points: no negative zero-length lines.
    if (sol.sig12 < 3.0 * kTiny || (sol.sig12 < kTol0 && (l.s12b < 0.0 || l.m12b < 0.0))) {
        sol.sig12 = 0.0;
        l.s12b = 0.0;
        l.m12b = 0.0;
    }
    sol.s12x = l.s12b * b_;
    sol.a12 = sol.sig12 * kDegreesPerRadian;
    return true;
}

void Geodesic::solve_general(const InverseFrame& fr, InverseSolution& sol) const {
    const Start start =
        inverse_start(fr.sbet1, fr.cbet1, fr.dn1, fr.sbet2, fr.cbet2, fr.dn2, fr.lam12, fr.slam12, fr.clam12);
    sol.salp1 = start.salp1;
    sol.calp1 = start.calp1;
    sol.sig12 = start.sig12;
    if (sol.sig12 >= 0.0) {
        // A short line, solved on the sphere of its mean curvature.
        sol.salp2 = start.salp2;
        sol.calp2 = start.calp2;
        sol.s12x = sol.sig12 * b_ * start.dnm;
        sol.a12 = sol.sig12 * kDegreesPerRadian;
        sol.omg12 = fr.lam12 / (f1_ * start.dnm);
        return;
    }
    const Lambda lambda = newton_on_azimuth(fr, sol.salp1, sol.calp1);
    sol.salp2 = lambda.salp2;
    sol.calp2 = lambda.calp2;
    sol.sig12 = lambda.sig12;
    const Lengths l =
        lengths(lambda.eps, sol.sig12, lambda.ssig1, lambda.csig1, fr.dn1, lambda.ssig2, lambda.csig2, fr.dn2, true);
    sol.s12x = l.s12b * b_;
    sol.a12 = sol.sig12 * kDegreesPerRadian;
    // ω12 = λ12 - Δω12.
    const double sdomg12 = std::sin(lambda.domg12);
    const double cdomg12 = std::cos(lambda.domg12);
    sol.somg12 = fr.slam12 * cdomg12 - fr.clam12 * sdomg12;
    sol.comg12 = fr.clam12 * cdomg12 + fr.slam12 * sdomg12;
    sol.omg12_as_angle = false;
}

// λ12(α1) - λ12 has one root in α1 ∈ (0, π) with a positive slope there.
// Newton's method, keeping a bracket [α1a, α1b] of the root; when a step
// would leave (0, π) or the slope is not positive, bisect the bracket
// instead. salp1, calp1 come in as the start and leave as the root.
Geodesic::Lambda Geodesic::newton_on_azimuth(const InverseFrame& fr, double& salp1, double& calp1) const {
    double salp1a = kTiny, calp1a = 1.0;
    double salp1b = kTiny, calp1b = -1.0;
    bool newton_close = false;  // the last Newton step came within 16·tol0
    bool bisected_out = false;  // the bracket is narrower than tolb
    Lambda lambda;
    for (int count = 0;; ++count) {
        lambda = lambda12(fr.sbet1, fr.cbet1, fr.dn1, fr.sbet2, fr.cbet2, fr.dn2, salp1, calp1, fr.slam12, fr.clam12,
                          count < kMaxNewton);
        const double v = lambda.v;
        // Written so that a NaN stops the loop.
        if (bisected_out || !(std::abs(v) >= (newton_close ? 8.0 : 1.0) * kTol0) || count + 1 == kMaxEvaluations) {
            break;
        }
        if (v > 0.0 && (count > kMaxNewton || calp1 / salp1 > calp1b / salp1b)) {
            salp1b = salp1;
            calp1b = calp1;
        } else if (v < 0.0 && (count > kMaxNewton || calp1 / salp1 < calp1a / salp1a)) {
            salp1a = salp1;
            calp1a = calp1;
        }
        if (count + 1 < kMaxNewton && lambda.dv > 0.0) {
            const double dalp1 = -v / lambda.dv;
            if (std::abs(dalp1) < kPi) {
                const double sdalp1 = std::sin(dalp1);
                const double cdalp1 = std::cos(dalp1);
                const double nsalp1 = salp1 * cdalp1 + calp1 * sdalp1;
                if (nsalp1 > 0.0) {
                    calp1 = calp1 * cdalp1 - salp1 * sdalp1;
                    salp1 = nsalp1;
                    normalise_pair(salp1, calp1);
                    // Near the root the slope can vanish and the
                    // convergence stop being quadratic: accept 8·tol0 then.
                    newton_close = std::abs(v) <= 16.0 * kTol0;
                    continue;
                }
            }
        }
        salp1 = (salp1a + salp1b) / 2.0;
        calp1 = (calp1a + calp1b) / 2.0;
        normalise_pair(salp1, calp1);
        newton_close = false;
        bisected_out = std::abs(salp1a - salp1) + (calp1a - calp1) < kTolB ||
                       std::abs(salp1 - salp1b) + (calp1 - calp1b) < kTolB;
    }
    return lambda;
}

// The area in the frame: the ellipsoidal correction A4·(B42 - B41) plus
// c²·α12.
double Geodesic::inverse_area(const InverseFrame& fr, InverseSolution& sol) const {
    const double salp0 = sol.salp1 * fr.cbet1;
    const double calp0 = std::hypot(sol.calp1, sol.salp1 * fr.sbet1);
    double area = 0.0;
    if (calp0 != 0.0 && salp0 != 0.0) {
        double ssig1 = fr.sbet1, csig1 = sol.calp1 * fr.cbet1;
        double ssig2 = fr.sbet2, csig2 = sol.calp2 * fr.cbet2;
        normalise_pair(ssig1, csig1);
        normalise_pair(ssig2, csig2);
        const double eps = eps_of(sq(calp0) * ep2_);
        const double a4 = sq(a_) * calp0 * salp0 * e2_;
        series::CosineCoefficients c4{};
        series::c4(coefficients_, eps, c4);
        const double b41 = series::cosine_series(ssig1, csig1, c4.data(), kOrder);
        const double b42 = series::cosine_series(ssig2, csig2, c4.data(), kOrder);
        area = a4 * (b42 - b41);
    }
    if (!sol.meridian && sol.omg12_as_angle) {
        sol.somg12 = std::sin(sol.omg12);
        sol.comg12 = std::cos(sol.omg12);
    }
    double alp12 = 0.0;
    if (!sol.meridian && sol.comg12 > -0.7071 && fr.sbet2 - fr.sbet1 < 1.75) {
        // α2 - α1 from ω12 and the two latitudes (the spherical excess
        // formula with half-angle tangents), accurate for short lines.
        const double domg12 = 1.0 + sol.comg12;
        const double dbet1 = 1.0 + fr.cbet1;
        const double dbet2 = 1.0 + fr.cbet2;
        alp12 = 2.0 * std::atan2(sol.somg12 * (fr.sbet1 * dbet2 + fr.sbet2 * dbet1),
                                 domg12 * (fr.sbet1 * fr.sbet2 + dbet1 * dbet2));
    } else {
        double salp12 = sol.salp2 * sol.calp1 - sol.calp2 * sol.salp1;
        double calp12 = sol.calp2 * sol.calp1 + sol.salp2 * sol.salp1;
        // A zero sine with a negative cosine must give -180°, whatever the
        // sign the zero happened to get.
        if (salp12 == 0.0 && calp12 < 0.0) {
            salp12 = kTiny * sol.calp1;
            calp12 = -1.0;
        }
        alp12 = std::atan2(salp12, calp12);
    }
    return area + c2_ * alp12;
}

GeodesicInverse Geodesic::inverse(double lat1, double lon1, double lat2, double lon2) const {
    const InverseFrame fr = inverse_frame(lat1, lon1, lat2, lon2);
    InverseSolution sol;
    sol.meridian = (fr.lat1 == -90.0 || fr.slam12 == 0.0) && solve_meridian(fr, sol);
    if (!sol.meridian && fr.sbet1 == 0.0 && (f_ <= 0.0 || fr.lon12_supplement >= f_ * 180.0)) {
        // Along the equator (the points are close enough in longitude that
        // the equator is shorter than any path over higher latitudes).
        sol.calp1 = sol.calp2 = 0.0;
        sol.salp1 = sol.salp2 = 1.0;
        sol.s12x = a_ * fr.lam12;
        sol.sig12 = sol.omg12 = fr.lam12 / f1_;
        sol.a12 = fr.lon12 / f1_;
    } else if (!sol.meridian) {
        solve_general(fr, sol);
    }

    GeodesicInverse out;
    out.s12 = 0.0 + sol.s12x;  // never -0
    out.a12 = sol.a12;
    out.S12 = inverse_area(fr, sol) * (fr.swapp * fr.lonsign * fr.latsign) + 0.0;

    // Undo the swap and the sign changes.
    if (fr.swapp < 0) {
        std::swap(sol.salp1, sol.salp2);
        std::swap(sol.calp1, sol.calp2);
    }
    out.azi1 = atan2_degrees(sol.salp1 * (fr.swapp * fr.lonsign), sol.calp1 * (fr.swapp * fr.latsign));
    out.azi2 = atan2_degrees(sol.salp2 * (fr.swapp * fr.lonsign), sol.calp2 * (fr.swapp * fr.latsign));
    return out;
}

}  // namespace qv::geo::spheroid
