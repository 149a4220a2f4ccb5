/*
 * Evaluates geoid undulation in metres from an embedded spherical harmonic model. The model is
 * parsed once, has the normal field removed and is then shared by all callers. A latitude is first
 * reduced to radius, gravity and Legendre values; the point function then sums the whole series,
 * while the row function stops at one cosine and one sine sum per order, for callers that apply
 * many longitudes to one latitude. Both must keep the same factors, or point and raster results
 * drift apart.
 */
#include "geo/vertical_datum/earth_geoid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "geo/vertical_datum/embedded_geoid.hpp"
#include "geo/vertical_datum/legendre.hpp"
#include "geo/vertical_datum/multiple_angles.hpp"

namespace qv::geo::vertical_datum {

namespace {

// Potential records start at this degree, so record 0 is degree 2, order 0.
constexpr std::uint32_t kPotentialLowestDegree = 2;

// WGS 84 as the NGA procedure uses it.
constexpr double kSemiMajorM = 6378137.0;
constexpr double kE2 = 0.00669437999013;
// Has to stay equal to 1 - kE2; the two are used together to place the point on the ellipsoid.
constexpr double kOneMinusE2 = 0.99330562000987;
constexpr double kGm = 3.986004418e14;               // m^3/s^2
constexpr double kEquatorialGravity = 9.7803253359;  // m/s^2
constexpr double kSomiglianaK = 0.00193185265246;

// The even zonal harmonics of the WGS 84 (G873) normal gravity field as
// fully normalised C (J2/sqrt 5, J4/3, J6/sqrt 13, J8/sqrt 17, J10/sqrt 21),
// added to the full field's records to leave the disturbing potential.
constexpr std::array<std::pair<std::size_t, double>, 5> kNormalFieldRemoval = {{
    {0, +4.8416677498352203e-4},   // C20
    {7, -7.9030373351e-7},         // C40
    {18, +1.6872496115138827e-9},  // C60
    {33, -3.460524683954118e-12},  // C80
    {52, +2.650022257475667e-15},  // C10,0
}};

double radians(double degrees) { return degrees * (std::numbers::pi / 180.0); }

// What the synthesis needs of a latitude: the point on the ellipsoid's
// geocentric radius, the normal gravity there and the Legendre functions at
// its geocentric colatitude.
struct LatitudeTerms {
    double radius = 0.0;
    double gravity = 0.0;
    std::vector<double> legendre;
};

LatitudeTerms latitude_terms(std::uint32_t degree, double latitude_deg) {
    const double phi = radians(latitude_deg);
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    // The factor w turns the semi-major axis into the ellipsoid's radius of curvature nu, from
    // which x and z give the point in its meridian plane at height zero. At the equator s = 0 and
    // w = 1, so the radius is 6378137 m and the gravity is the equatorial value.
    const double w = std::sqrt(1.0 - kE2 * s * s);
    const double nu = kSemiMajorM / w;
    const double x = nu * c;
    const double z = nu * kOneMinusE2 * s;
    LatitudeTerms terms;
    terms.radius = std::sqrt(x * x + z * z);
    // The Legendre functions need the geocentric angle, taken from x and z, whereas the gravity
    // formula below uses the sine of the geodetic latitude. Swapping the two would shift results
    // everywhere but at the equator and the poles.
    const double colatitude = std::numbers::pi / 2.0 - std::atan2(z, x);
    terms.gravity = kEquatorialGravity * (1.0 + kSomiglianaK * s * s) / w;
    terms.legendre.assign(legendre_count(degree), 0.0);
    normalized_legendre(degree, std::cos(colatitude), std::sin(colatitude), terms.legendre);
    return terms;
}

}  // namespace

Result<SphericalHarmonicSurface> build_geoid_model(std::span<const std::uint8_t> asset) {
    auto parsed = SphericalHarmonicSurface::parse(asset, "QVXEGM96", kPotentialLowestDegree);
    if (!parsed) return unexpected(Error::invalid_data("invalid embedded geoid data: " + parsed.error().message()));
    // Pins the asset to the one expected degree, so a file that parses but holds a shorter or
    // longer series is still refused.
    if (parsed->max_degree() != kGeoidDegree) {
        return unexpected(Error::invalid_data("invalid embedded geoid data: geoid asset degree mismatch"));
    }
    // The removal table addresses records by position. With degrees starting at 2, the order 0
    // record of degree n sits at n(n+1)/2 - 3: degree 4 gives 10 - 3 = 7, degree 10 gives 55 - 3 =
    // 52. A different lowest degree would make those positions wrong.
    return std::move(*parsed).with_added_potential_c(kNormalFieldRemoval);
}

const Result<SphericalHarmonicSurface>& earth_geoid_model() {
    // Built on the first call, with the language guarding against concurrent first calls. A
    // failure is kept as well, so later calls return the same error without trying again.
    static const Result<SphericalHarmonicSurface> model = build_geoid_model(embedded::egm96_asset());
    return model;
}

double undulation_deg(const SphericalHarmonicSurface& model, double latitude_deg, double longitude_deg) {
    const std::uint32_t degree = model.max_degree();
    const LatitudeTerms terms = latitude_terms(degree, latitude_deg);
    std::vector<double> cos_m(std::size_t{degree} + 1);
    std::vector<double> sin_m(std::size_t{degree} + 1);
    multiple_angles(radians(longitude_deg), degree, cos_m, sin_m);
    const double* p = terms.legendre.data();

    // Disturbing potential on the ellipsoid, in units of GM / r.
    const auto potential = model.potential();
    const double ratio = kSemiMajorM / terms.radius;
    // Holds (a / r)^n for the current degree; the loop multiplies it by the ratio once per degree
    // instead of calling pow each time.
    double scale = std::pow(ratio, model.lowest_degree());
    double disturbing = 0.0;
    // Runs through the records in storage order, degree by degree and order by order, so both
    // loops must visit every (n, m) without skipping.
    std::size_t record = 0;
    for (std::size_t n = model.lowest_degree(); n <= degree; ++n, scale *= ratio) {
        double sum = 0.0;
        for (std::size_t m = 0; m <= n; ++m, ++record) {
            sum += (potential[record].c * cos_m[m] + potential[record].s * sin_m[m]) * p[triangle_index(n, m)];
        }
        disturbing += scale * sum;
    }

    // Height-anomaly-to-undulation correction, centimetres.
    double correction = 0.0;
    const auto corrections = model.correction();
    if (!corrections.empty()) {
        // This series has its own records, starting at degree 0, and carries no radius factor.
        record = 0;
        for (std::size_t n = 0; n <= degree; ++n) {
            for (std::size_t m = 0; m <= n; ++m, ++record) {
                correction +=
                    (corrections[record].c * cos_m[m] + corrections[record].s * sin_m[m]) * p[triangle_index(n, m)];
            }
        }
    }
    // Centimetres become metres, and GM / (gravity * radius) turns the unitless sum into metres as
    // well; the constant offset comes last.
    return correction / 100.0 + disturbing * kGm / (terms.gravity * terms.radius) + kGeoidOffsetM;
}

Result<double> undulation_deg(double latitude_deg, double longitude_deg) {
    const auto& model = earth_geoid_model();
    if (!model) return unexpected(model.error());
    return undulation_deg(*model, latitude_deg, longitude_deg);
}

// Both spans need at least degree + 1 elements. The undulation at a longitude is the sum over m of
// cos_terms[m] * cos(m * longitude) + sin_terms[m] * sin(m * longitude), plus kGeoidOffsetM, which
// is not included here and must be added by the caller.
void order_sums_at_latitude(const SphericalHarmonicSurface& model, double latitude_deg, std::span<double> cos_terms,
                            std::span<double> sin_terms) {
    const std::uint32_t degree = model.max_degree();
    const LatitudeTerms terms = latitude_terms(degree, latitude_deg);
    const double* p = terms.legendre.data();
    std::fill(cos_terms.begin(), cos_terms.begin() + degree + 1, 0.0);
    std::fill(sin_terms.begin(), sin_terms.begin() + degree + 1, 0.0);

    const double to_metres = kGm / (terms.gravity * terms.radius);
    const auto potential = model.potential();
    const double ratio = kSemiMajorM / terms.radius;
    // The metre conversion is folded into the scale, so that potential and correction terms can
    // share one sum per order.
    double scale = std::pow(ratio, model.lowest_degree()) * to_metres;
    std::size_t record = 0;
    for (std::size_t n = model.lowest_degree(); n <= degree; ++n, scale *= ratio) {
        for (std::size_t m = 0; m <= n; ++m, ++record) {
            const double weight = scale * p[triangle_index(n, m)];
            cos_terms[m] += potential[record].c * weight;
            sin_terms[m] += potential[record].s * weight;
        }
    }
    const auto corrections = model.correction();
    record = 0;
    for (std::size_t n = 0; n <= degree && !corrections.empty(); ++n) {
        for (std::size_t m = 0; m <= n; ++m, ++record) {
            const double weight = p[triangle_index(n, m)] / 100.0;
            cos_terms[m] += corrections[record].c * weight;
            sin_terms[m] += corrections[record].s * weight;
        }
    }
}

}  // namespace qv::geo::vertical_datum
