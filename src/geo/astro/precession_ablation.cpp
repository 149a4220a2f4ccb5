/*
 * Measures, star by star, the angle between two computed sky places that differ only in whether
 * precession was applied, then reduces the angles to three figures. Everything that depends on the
 * instant alone is obtained once before the loop, and any failure there ends the call before a
 * star is processed.
 */
#include "geo/astro/precession_ablation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/astro/frames.hpp"
#include "geo/astro/star_catalog.hpp"
#include "geo/astro/time_scales.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::geo::astro::catalog {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kArcminutesPerRadian = 180.0 * 60.0 / std::numbers::pi;

}  // namespace

AblationSummary min_median_max(std::vector<double> values) {
    // IEEE 754 totalOrder: −NaN < −∞ < … < −0 < +0 < … < +∞ < +NaN.
    using qv::vector::overlay::model::total_order_key;
    // A plain < is not a strict weak ordering once a NaN is present, and std::sort requires one;
    // the key gives every value a definite place.
    std::sort(values.begin(), values.end(),
              [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    // With four values index 2 is taken, with five also index 2. An empty vector has no front or
    // back to read.
    return {values.front(), values[values.size() / 2], values.back()};
}

AstroResult<AblationSummary> precession_ablation_arcminutes(const UtcDateTime& utc, const Observer& observer) {
    const auto jd_tt = time::julian_day_tt(utc);
    if (!jd_tt) return unexpected(jd_tt.error());
    const auto jd_ut1 = time::julian_day_ut1(utc);
    if (!jd_ut1) return unexpected(jd_ut1.error());
    const double theta = frames::gast(*jd_ut1, *jd_tt);
    const auto velocity = frames::earth_velocity(*jd_tt);
    if (!velocity) return unexpected(velocity.error());
    const auto stars = bright_star_catalog();
    if (!stars) return unexpected(stars.error());
    // Keeps min_median_max's precondition: past this point there is at least one separation.
    if (stars->empty()) return unexpected(AstroError::invalid_data("bright_stars.bin"));

    std::vector<double> separations;
    separations.reserve(stars->size());
    for (const CatalogStar& star : *stars) {
        const double ra = star.ra_deg * kDegree, dec = star.dec_deg * kDegree;
        const foundation::math::DVec3 u0{std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
        const foundation::math::DVec3 full = frames::aberrate(
            frames::nutate_mean_to_true(frames::precess_j2000_to_date(u0, *jd_tt), *jd_tt), *velocity);
        // Nutation, aberration, sidereal angle and observer match the full chain exactly, so the
        // separation comes from precession alone.
        const foundation::math::DVec3 ablated = frames::aberrate(frames::nutate_mean_to_true(u0, *jd_tt), *velocity);
        const frames::Horizontal a = frames::equatorial_to_horizontal(full, theta, observer);
        const frames::Horizontal b = frames::equatorial_to_horizontal(ablated, theta, observer);
        const double h1 = a.altitude_deg * kDegree, h2 = b.altitude_deg * kDegree;
        // Spherical law of cosines with altitudes as latitudes; the azimuth difference needs no
        // wrapping because its cosine is periodic.
        const double cos_sep = std::cos((a.azimuth_deg - b.azimuth_deg) * kDegree) * std::cos(h1) * std::cos(h2) +
                               std::sin(h1) * std::sin(h2);
        // Rounding can push the cosine of two nearly equal places just above 1, where acos would
        // return NaN.
        separations.push_back(std::acos(std::clamp(cos_sep, -1.0, 1.0)) * kArcminutesPerRadian);
    }
    return min_median_max(std::move(separations));
}

}  // namespace qv::geo::astro::catalog
