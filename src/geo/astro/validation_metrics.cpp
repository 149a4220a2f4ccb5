/*
 * Runs four checks one after another and gathers their figures in one ValidationMetrics. The first
 * step that fails ends the run, and its message becomes the only result. The sidereal-time check
 * sweeps the whole span, the refraction check works at one altitude, and the other two share one
 * fixed instant and observer. The figures are only reported: no limit is applied to them here.
 */
#include "geo/astro/validation_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/astro/frames.hpp"
#include "geo/astro/moon_theory.hpp"
#include "geo/astro/precession_ablation.hpp"
#include "geo/astro/refraction.hpp"
#include "geo/astro/sky_instant.hpp"
#include "geo/astro/star_catalog.hpp"
#include "geo/astro/time_scales.hpp"

namespace qv::geo::astro {
namespace {

// One turn is 86400 s of time, so a radian is about 13751 s.
constexpr double kSecondsOfTimePerRadian = 86400.0 / (2.0 * std::numbers::pi);
constexpr double kDegreesToRadians = std::numbers::pi / 180.0;
constexpr double kGmstStepDays = 11.0;

// The fixed date and place of the catalogue and Moon checks (Amsterdam, a
// summer night).
constexpr double kCheckLatitude = 52.3676;
constexpr double kCheckLongitude = 4.9041;

ValidationFailure failure(const AstroError& error) { return {error.message()}; }

struct GmstComparison {
    double max_seconds;
    std::size_t samples;
};

// Every 11 days of UT1 from the start of 2000 to the last hour of 2050. Both
// kernels take their centuries from UT1 here, so the difference is the
// models' alone.
Result<GmstComparison, ValidationFailure> compare_gmst() {
    const auto first = UtcDateTime::create(2000, 1, 1, 0, 0, 0.0);
    const auto last = UtcDateTime::create(2050, 12, 31, 23, 0, 0.0);
    if (!first) return unexpected(failure(first.error()));
    if (!last) return unexpected(failure(last.error()));
    const auto start = time::julian_day_ut1(*first);
    if (!start) return unexpected(failure(start.error()));
    const auto end = time::julian_day_ut1(*last);
    if (!end) return unexpected(failure(end.error()));

    GmstComparison out{0.0, 0};
    // The span is 18,628 days less an hour, which at 11 days a step gives 1694 samples, the first
    // at the start itself.
    for (double jd = *start; jd <= *end; jd += kGmstStepDays) {
        const double gmst_2006 = frames::gmst(jd, jd) * kSecondsOfTimePerRadian;
        double d = gmst_2006 - gmst_1982_seconds(jd);
        // Both values lie within one day, so near the wrap they can differ by almost a full turn:
        // 0.001 − 86399.999 = −86399.998 becomes 0.002.
        d -= std::round(d / 86400.0) * 86400.0;
        // A NaN difference leaves the maximum alone (max of a NaN is not taken).
        if (std::abs(d) > out.max_seconds) out.max_seconds = std::abs(d);
        ++out.samples;
    }
    return out;
}

// The Moon's geometric direction (no light time) on the true equator of
// date, seen from the Earth's centre and from the observer.
Result<double, ValidationFailure> lunar_parallax_arcminutes(const UtcDateTime& utc, const Observer& observer) {
    const auto instant = sky_instant(utc);
    if (!instant) return unexpected(failure(instant.error()));
    const auto moon = moon::geocentric_ecliptic(instant->jd_tt);
    if (!moon) return unexpected(failure(moon.error()));
    const frames::Nutation n = frames::nutation(instant->jd_tt);
    // Nutation in longitude is applied about the ecliptic's pole first, then the true obliquity
    // (mean plus Δε) about the x axis; rotations do not commute, so the order matters.
    const foundation::math::DVec3 geocentric =
        rotation_x(-(n.mean_obliquity + n.delta_eps)) * (rotation_z(-n.delta_psi) * moon->position_au);
    const foundation::math::DVec3 topocentric = frames::geocentric_to_topocentric(geocentric, observer, instant->theta);
    // Both directions use the same θ and observer, so the angle between them comes from the change
    // of origin alone.
    const frames::Horizontal a = frames::equatorial_to_horizontal(geocentric, instant->theta, observer);
    const frames::Horizontal b = frames::equatorial_to_horizontal(topocentric, instant->theta, observer);
    return horizontal_separation_arcsec(a.azimuth_deg, a.altitude_deg, b.azimuth_deg, b.altitude_deg) / 60.0;
}

}  // namespace

double gmst_1982_seconds(double jd_ut1) {
    // At JD 2451545.0 t is 0 and the result is 67310.54841 s, or 18 h 41 min 50.5 s.
    const double t = (jd_ut1 - 2451545.0) / 36525.0;
    // 3164400184.812866 = 876600·3600 + 8640184.812866: the whole turns per
    // century folded into the linear term.
    const double s = 67310.54841 + 3164400184.812866 * t + 0.093104 * t * t - 6.2e-6 * t * t * t;
    // fmod keeps the sign of s, so earlier dates can leave a negative rest: −100 becomes 86300.
    double r = std::fmod(s, 86400.0);
    if (r < 0.0) r += 86400.0;
    return r;
}

double horizontal_separation_arcsec(double azimuth1_deg, double altitude1_deg, double azimuth2_deg,
                                    double altitude2_deg) {
    const double h1 = altitude1_deg * kDegreesToRadians, h2 = altitude2_deg * kDegreesToRadians;
    // The spherical cosine rule. Azimuth enters only through the cosine of the difference, so 359°
    // and 1° count as 2° apart.
    const double c = std::cos((azimuth1_deg - azimuth2_deg) * kDegreesToRadians) * std::cos(h1) * std::cos(h2) +
                     std::sin(h1) * std::sin(h2);
    // Rounding can push c just past 1 for equal directions, where acos would give NaN.
    return std::acos(std::clamp(c, -1.0, 1.0)) / frames::kArcsecond;
}

Result<ValidationMetrics, ValidationFailure> validation_metrics() {
    const auto gmst = compare_gmst();
    if (!gmst) return unexpected(gmst.error());

    const frames::Unrefracted unrefracted = frames::unrefract_altitude();
    if (!unrefracted.converged) return unexpected(ValidationFailure{kRefractionInversionMessage});
    // The lift by refraction in arcminutes: 5° apparent and 4.835° true would give 9.9.
    const double radazo = (5.0 - unrefracted.altitude_deg) * 60.0;

    const auto utc = UtcDateTime::create(2026, 7, 26, 22, 0, 0.0);
    if (!utc) return unexpected(failure(utc.error()));
    const Observer observer{kCheckLatitude, kCheckLongitude, 0.0};
    const auto ablation = catalog::precession_ablation_arcminutes(*utc, observer);
    if (!ablation) return unexpected(failure(ablation.error()));
    const auto parallax = lunar_parallax_arcminutes(*utc, observer);
    if (!parallax) return unexpected(parallax.error());
    const auto stars = catalog::bright_star_catalog();
    if (!stars) return unexpected(failure(stars.error()));

    // Values are matched to fields by position, and most are doubles, so a swapped pair would
    // still compile.
    return ValidationMetrics{gmst->max_seconds,
                             gmst->samples,
                             std::abs(radazo - kBennettRefractionAt5DegArcminutes),
                             radazo,
                             kBennettRefractionAt5DegArcminutes,
                             ablation->maximum_arcmin,
                             ablation->median_arcmin,
                             ablation->minimum_arcmin,
                             stars->size(),
                             *parallax};
}

}  // namespace qv::geo::astro
