#include "geo/projection/transverse_mercator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <string_view>

#include "geo/projection/angle_units.hpp"
#include "geo/projection/isometric_latitude.hpp"
#include "geo/projection/longitude_range.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::geo::projection {

namespace {

constexpr int kOrder = 8;
using Coefficients = std::array<double, kOrder>;

// Horner evaluation of a polynomial in n whose lowest term is n^lowest;
// the terms are listed from that power upwards.
template <std::size_t N>
double series_in_n(double n, int lowest, const std::array<double, N>& terms) {
    double sum = 0.0;
    for (std::size_t i = N; i-- > 0;) sum = sum * n + terms[i];
    return sum * std::pow(n, lowest);
}

// The coefficients α1..α8 of the forward series (conformal to rectifying
// transverse coordinates), each a polynomial in n to n⁸.
Coefficients forward_coefficients(double n) {
    return {
        series_in_n<8>(n, 1, {1.0 / 2, -2.0 / 3, 5.0 / 16, 41.0 / 180, -127.0 / 288, 7891.0 / 37800,
                              72161.0 / 387072, -18975107.0 / 50803200}),
        series_in_n<7>(n, 2, {13.0 / 48, -3.0 / 5, 557.0 / 1440, 281.0 / 630, -1983433.0 / 1935360,
                              13769.0 / 28800, 148003883.0 / 174182400}),
        series_in_n<6>(n, 3, {61.0 / 240, -103.0 / 140, 15061.0 / 26880, 167603.0 / 181440,
                              -67102379.0 / 29030400, 79682431.0 / 79833600}),
        series_in_n<5>(n, 4, {49561.0 / 161280, -179.0 / 168, 6601661.0 / 7257600, 97445.0 / 49896,
                              -40176129013.0 / 7664025600}),
        series_in_n<4>(n, 5, {34729.0 / 80640, -3418889.0 / 1995840, 14644087.0 / 9123840,
                              2605413599.0 / 622702080}),
        series_in_n<3>(n, 6, {212378941.0 / 319334400, -30705481.0 / 10378368, 175214326799.0 / 58118860800}),
        series_in_n<2>(n, 7, {1522256789.0 / 1383782400, -16759934899.0 / 3113510400}),
        series_in_n<1>(n, 8, {1424729850961.0 / 743921418240}),
    };
}

// The coefficients β1..β8 of the reverse series.
Coefficients reverse_coefficients(double n) {
    return {
        series_in_n<8>(n, 1, {1.0 / 2, -2.0 / 3, 37.0 / 96, -1.0 / 360, -81.0 / 512, 96199.0 / 604800,
                              -5406467.0 / 38707200, 7944359.0 / 67737600}),
        series_in_n<7>(n, 2, {1.0 / 48, 1.0 / 15, -437.0 / 1440, 46.0 / 105, -1118711.0 / 3870720,
                              51841.0 / 1209600, 24749483.0 / 348364800}),
        series_in_n<6>(n, 3, {17.0 / 480, -37.0 / 840, -209.0 / 4480, 5569.0 / 90720, 9261899.0 / 58060800,
                              -6457463.0 / 17740800}),
        series_in_n<5>(n, 4, {4397.0 / 161280, -11.0 / 504, -830251.0 / 7257600, 466511.0 / 2494800,
                              324154477.0 / 7664025600}),
        series_in_n<4>(n, 5, {4583.0 / 161280, -108847.0 / 3991680, -8005831.0 / 63866880,
                              22894433.0 / 124540416}),
        series_in_n<3>(n, 6, {20648693.0 / 638668800, -16363163.0 / 518918400, -2204645983.0 / 12915302400}),
        series_in_n<2>(n, 7, {219941297.0 / 5535129600, -497323811.0 / 12454041600}),
        series_in_n<1>(n, 8, {191773887257.0 / 3719607091200}),
    };
}

double third_flattening(double f) { return f / (2.0 - f); }

// The rectifying radius A: the meridian's length is 2πA.
double rectifying_radius(double a, double n) {
    const double n2 = n * n;
    const double n4 = n2 * n2;
    return a / (1.0 + n) * (1.0 + n2 / 4.0 + n4 / 64.0 + n4 * n2 / 256.0 + 25.0 * n4 * n4 / 16384.0);
}

// Σj c_j·sin(2jζ) for complex ζ = ξ + iη, by Clenshaw's recurrence; the
// real part is Σ c_j·sin(2jξ)·cosh(2jη), the imaginary part
// Σ c_j·cos(2jξ)·sinh(2jη).
std::complex<double> sine_series(const Coefficients& c, std::complex<double> zeta) {
    const std::complex<double> two_zeta = 2.0 * zeta;
    const std::complex<double> w = 2.0 * std::cos(two_zeta);
    std::complex<double> b1 = 0.0;
    std::complex<double> b2 = 0.0;
    for (int j = kOrder; j-- > 0;) {
        const std::complex<double> b0 = c[j] + w * b1 - b2;
        b2 = b1;
        b1 = b0;
    }
    return b1 * std::sin(two_zeta);
}

// ξ of latitude lat0 on the central meridian, with the forward series of
// the flattening's third flattening.
double meridian_xi(double flattening, double lat0_deg, const Coefficients& alpha) {
    const double e = std::sqrt(flattening * (2.0 - flattening));
    const double xi_p = std::atan2(conformal_tau(std::tan(lat0_deg * kRadiansPerDegree), e), 1.0);
    return xi_p + sine_series(alpha, {xi_p, 0.0}).real();
}

enum class Series { Forward, Reverse, Both };

// The constants one direction needs (or both): a single point spares the
// series it does not use. The forward series is also what ξ0 of an origin
// off the equator is computed with (0 on it; a NaN latitude is not on it).
TransverseMercator::Constants constants_for(const TransverseMercator& p, Series series) {
    TransverseMercator::Constants c;
    c.e2 = p.ellipsoid.eccentricity_squared();
    c.e = p.ellipsoid.eccentricity();
    c.n = third_flattening(p.ellipsoid.f);
    c.scale = p.k0 * rectifying_radius(p.ellipsoid.a, c.n);
    const bool origin_off_equator = p.lat0_deg != 0.0;
    if (series != Series::Reverse || origin_off_equator) c.alpha = forward_coefficients(c.n);
    c.origin_xi = origin_off_equator ? meridian_xi(p.ellipsoid.f, p.lat0_deg, c.alpha) : 0.0;
    if (series != Series::Forward) c.beta = reverse_coefficients(c.n);
    return c;
}

// The longitude from the central meridian, on the equator, at which η'
// reaches its limit: gd(η'max), for the message.
double equator_limit_deg() { return std::atan(std::sinh(TransverseMercator::kMaxEtaPrime)) * kDegreesPerRadian; }

ProjError outside_series_domain(std::string_view what) {
    return ProjError::domain("transverse mercator " + std::string(what) +
                             " outside the domain where its series holds to 1 mm (more than " +
                             foundation::util::plain_number(std::round(equator_limit_deg() * 100.0) / 100.0) +
                             " degrees of longitude from the central meridian on the equator)");
}

// A sphere's third flattening is 0 and its series have no terms.
bool is_sphere(const TransverseMercator::Constants& c) { return c.n == 0.0; }

}  // namespace

double TransverseMercator::xi_of_meridian(double flattening, double /*lon0_deg*/, double lat0_deg) {
    return meridian_xi(flattening, lat0_deg, forward_coefficients(third_flattening(flattening)));
}

TransverseMercator::Constants TransverseMercator::constants() const { return constants_for(*this, Series::Both); }

ProjResult<ProjectedXY> TransverseMercator::forward(double lon_deg, double lat_deg) const {
    return forward(lon_deg, lat_deg, constants_for(*this, Series::Forward));
}

ProjResult<LonLat> TransverseMercator::inverse(double x, double y) const {
    return inverse(x, y, constants_for(*this, Series::Reverse));
}

ProjResult<ProjectedXY> TransverseMercator::forward(double lon_deg, double lat_deg, const Constants& c) const {
    if (!std::isfinite(lon_deg) || !(std::abs(lat_deg) <= 90.0)) {
        return qv::unexpected(ProjError::input_out_of_range("transverse mercator", lon_deg, lat_deg));
    }
    const double dlon = longitude_from_meridian(lon_deg, lon0_deg) * kRadiansPerDegree;
    const double tau_p = conformal_tau(std::tan(lat_deg * kRadiansPerDegree), c.e);
    const double cos_dlon = std::cos(dlon);
    const double xi_p = std::atan2(tau_p, cos_dlon);
    const double eta_p = std::asinh(std::sin(dlon) / std::sqrt(tau_p * tau_p + cos_dlon * cos_dlon));
    const std::complex<double> zeta_p{xi_p, eta_p};
    if (is_sphere(c)) {
        // The conformal coordinates are the transverse ones, exact
        // everywhere (90° from the central meridian on the equator, whose
        // image is at infinity, is no double: cos 90° is 6e-17 in them).
        return ProjectedXY{false_easting + c.scale * eta_p, false_northing + c.scale * (xi_p - c.origin_xi)};
    }
    if (!(std::abs(eta_p) <= kMaxEtaPrime)) {
        return qv::unexpected(outside_series_domain("input lon=" + foundation::util::plain_number(lon_deg) +
                                                    ", lat=" + foundation::util::plain_number(lat_deg)));
    }
    const std::complex<double> zeta = zeta_p + sine_series(c.alpha, zeta_p);
    return ProjectedXY{false_easting + c.scale * zeta.imag(), false_northing + c.scale * (zeta.real() - c.origin_xi)};
}

ProjResult<LonLat> TransverseMercator::inverse(double x, double y, const Constants& c) const {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return qv::unexpected(ProjError::domain("transverse mercator inverse input must be finite"));
    }
    const double e = c.e;
    const std::complex<double> zeta{(y - false_northing) / c.scale + c.origin_xi, (x - false_easting) / c.scale};
    // η grows a little less than η' (by under 1%): twice the limit keeps the
    // reverse series' cosh terms far from overflow before η' is checked.
    constexpr double kSlack = 1e-9;
    const bool sphere = is_sphere(c);
    if (!sphere && !(std::abs(zeta.imag()) <= 2.0 * kMaxEtaPrime)) {
        return qv::unexpected(outside_series_domain("inverse input x=" + foundation::util::plain_number(x) +
                                                    ", y=" + foundation::util::plain_number(y)));
    }
    // On a sphere the series vanish (and evaluating them far out would make
    // 0 · ∞ of their sines).
    const std::complex<double> zeta_p = sphere ? zeta : zeta - sine_series(c.beta, zeta);
    const double xi_p = zeta_p.real();
    const double eta_p = zeta_p.imag();
    if (!sphere && !(std::abs(eta_p) <= kMaxEtaPrime + kSlack)) {
        return qv::unexpected(outside_series_domain("inverse input x=" + foundation::util::plain_number(x) +
                                                    ", y=" + foundation::util::plain_number(y)));
    }
    const double sinh_eta = std::sinh(eta_p);
    const double cos_xi = std::cos(xi_p);
    const double lambda = std::atan2(sinh_eta, cos_xi);
    const double tau_p = std::sin(xi_p) / std::sqrt(sinh_eta * sinh_eta + cos_xi * cos_xi);
    const double tau = tau_from_conformal_tau(tau_p, e);
    return LonLat{reduced_longitude(lon0_deg + lambda * kDegreesPerRadian), std::atan(tau) * kDegreesPerRadian};
}

}  // namespace qv::geo::projection
