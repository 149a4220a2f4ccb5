// Self-checks of the astronomy code against independent formulas, computed
// on the CPU: sidereal time against the IAU 1982 polynomial over the whole
// 2000–2050 window, the inverted Sæmundsson refraction against Bennett's fit
// at 5° apparent altitude, what precession is worth for the catalogue at a
// fixed date and place, and the Moon's parallax there. None of them compares
// the engine with a stored copy of its own output.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/core/result.hpp"
#include "geo/astro/astro_error.hpp"

namespace qv::geo::astro {

struct ValidationMetrics {
    double gmst_max_seconds;               // largest |GMST 2006 − GMST 1982|, seconds of time
    std::size_t gmst_samples;              // instants compared
    double refraction_error_arcminutes;    // |radazo − bennett|
    double refraction_radazo_arcminutes;   // Sæmundsson at 5° apparent, by inversion
    double refraction_bennett_arcminutes;  // Bennett at 5° apparent
    double precession_arcminutes;          // largest precession ablation over the catalogue
    double precession_median_arcminutes;
    double precession_min_arcminutes;
    std::size_t precession_star_count;
    double lunar_parallax_arcminutes;      // geocentric vs topocentric Moon
};

// An astronomy error's text, or the refraction inversion's failure.
struct ValidationFailure {
    std::string message;
};

// Bennett's refraction at 5° apparent altitude, 1/tan(5 + 7.31/9.4) in
// arcminutes: the independent reference the inverted fit is held against.
inline constexpr double kBennettRefractionAt5DegArcminutes = 9.883144234182;
inline constexpr const char* kRefractionInversionMessage =
    "5 deg apparent altitude is outside the refraction fit's image";

Result<ValidationMetrics, ValidationFailure> validation_metrics();

// The angle between two horizontal directions (degrees), in arcseconds.
double horizontal_separation_arcsec(double azimuth1_deg, double altitude1_deg, double azimuth2_deg,
                                    double altitude2_deg);

// GMST by the IAU 1982 polynomial of Aoki et al. for a Julian Day of UT1, in
// seconds of time within [0, 86400).
double gmst_1982_seconds(double jd_ut1);

}  // namespace qv::geo::astro
