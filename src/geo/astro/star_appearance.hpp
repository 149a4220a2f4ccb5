// How a catalogue star and the sky around it look to the night-sky overlay:
// the star's colour from its B − V index, its flux from its magnitude, and
// how dark the sky is for the Sun's altitude.
#pragma once

#include <array>

namespace qv::geo::astro {

// Linear-light red, green, blue (each 0…1) of a star of colour index
// `b_minus_v`: Ballesteros' temperature, a black-body fit to sRGB, then the
// sRGB decoding. An unknown index (not finite) is taken as 0.65, a solar
// colour; the index is clamped to [−0.4, 2.0], the range the fits cover.
std::array<float, 3> star_color_linear(float b_minus_v);

// 3.19e-9 · 10^(−0.4·V): relative flux on the scale the overlay draws with.
double star_flux(float v_mag);

// Twilight darkness for the Sun's geometric altitude: 0 while the Sun is
// above −4°, 1 once it is below −18° (astronomical night), a smooth step
// between.
double sky_darkness(double sun_altitude_deg);

}  // namespace qv::geo::astro
