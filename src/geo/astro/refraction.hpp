// Atmospheric refraction by Sæmundsson's formula (1986), for a standard
// atmosphere: no pressure or temperature correction.
#pragma once

#include <optional>

namespace qv::geo::astro::frames {

// Refraction in arcminutes at true (airless) altitude h degrees:
// 1.02 / tan(h + 10.3/(h + 5.11)) for finite −1 <= h < 89, else 0 (below
// −1° the formula is outside its range, above 89° the bending is below a
// hundredth of an arcminute).
double refraction_arcminutes(double true_altitude_deg);
// The apparent altitude: h + R/60.
double refracted_altitude(double true_altitude_deg);

// What the refraction adds to a true altitude, in arcminutes, measured as
// (apparent − true)·60: 0 outside −1° <= h < 89°. Nothing for a true
// altitude that is not finite: there is no altitude to refract.
std::optional<double> refraction_of_true_altitude_arcminutes(double true_altitude_deg);
inline constexpr const char* kNonFiniteTrueAltitudeMessage = "true_altitude_deg must be finite";

struct Unrefracted {
    bool converged;
    double altitude_deg;  // the last estimate when not converged
};
// The true altitude whose apparent altitude is 5°, by fixed-point
// iteration (at most 64 steps, to within 1e-12°); about 4.8346588°.
Unrefracted unrefract_altitude();

}  // namespace qv::geo::astro::frames
