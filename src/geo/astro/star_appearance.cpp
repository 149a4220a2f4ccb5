#include "geo/astro/star_appearance.hpp"

#include <algorithm>
#include <cmath>

namespace qv::geo::astro {
namespace {

// The catalogue leaves about 300 stars without a colour; they are drawn in
// the colour of a G star rather than white.
constexpr double kUnknownColorIndex = 0.65;

// Effective temperature (K) from B − V (Ballesteros 2012).
double temperature_kelvin(double b_minus_v) {
    return 4600.0 * (1.0 / (0.92 * b_minus_v + 1.7) + 1.0 / (0.92 * b_minus_v + 0.62));
}

struct Srgb8 {
    double red, green, blue;  // 0…255
};

// A black body's colour in 8-bit sRGB, by the piecewise fit to the CIE
// colour-matching results (t = temperature / 100).
Srgb8 black_body_srgb(double kelvin) {
    const double t = kelvin / 100.0;
    Srgb8 c{};
    if (t <= 66.0) {
        c.red = 255.0;
        c.green = 99.4708025861 * std::log(t) - 161.1195681661;
        c.blue = t <= 19.0 ? 0.0 : 138.5177312231 * std::log(t - 10.0) - 305.0447927307;
    } else {
        c.red = 329.698727446 * std::pow(t - 60.0, -0.1332047592);
        c.green = 288.1221695283 * std::pow(t - 60.0, -0.0755148492);
        c.blue = 255.0;
    }
    c.red = std::clamp(c.red, 0.0, 255.0);
    c.green = std::clamp(c.green, 0.0, 255.0);
    c.blue = std::clamp(c.blue, 0.0, 255.0);
    return c;
}

// The sRGB transfer function undone, in the single precision the overlay's
// instance records carry.
float srgb_channel_to_linear(double value_255) {
    const double c = value_255 / 255.0;
    const float narrow = static_cast<float>(c);
    if (c <= 0.04045) return narrow / 12.92f;
    return std::pow((narrow + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

std::array<float, 3> star_color_linear(float b_minus_v) {
    double index = std::isfinite(b_minus_v) ? static_cast<double>(b_minus_v) : kUnknownColorIndex;
    index = std::clamp(index, -0.4, 2.0);
    const Srgb8 c = black_body_srgb(temperature_kelvin(index));
    return {srgb_channel_to_linear(c.red), srgb_channel_to_linear(c.green), srgb_channel_to_linear(c.blue)};
}

double star_flux(float v_mag) { return 3.19e-9 * std::pow(10.0, -0.4 * static_cast<double>(v_mag)); }

double sky_darkness(double sun_altitude_deg) {
    const double t = std::clamp((-4.0 - sun_altitude_deg) / 14.0, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

}  // namespace qv::geo::astro
