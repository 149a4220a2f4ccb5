/*
 * Reduces an eleven-sample spectrum to XYZ by weighted sums, turns that into linear RGB with a
 * fixed matrix, and packs the result with an alpha into half-float texels. The matching functions,
 * band weights, matrix and white divisor belong together: a change to one of the first three needs
 * a new divisor, or flat spectra stop being white.
 */
#include "render/atmosphere/colour.hpp"

#include <cmath>

#include "render/atmosphere/half.hpp"

namespace qv::render::atmosphere {

namespace {

// CIE 1931 2-degree colour-matching functions at 380, 420, ..., 780 nm.
constexpr Spectrum kCieX = {0.001368f, 0.13438f, 0.2908f, 0.0049f, 0.2904f, 0.9163f,
                            0.85445f,  0.1649f,  0.011359f, 0.00069f, 0.000042f};
constexpr Spectrum kCieY = {0.000039f, 0.004f, 0.06f,     0.323f,     0.954f,    0.87f,
                            0.381f,    0.061f, 0.004102f, 0.0002492f, 0.000015f};
constexpr Spectrum kCieZ = {0.00645f, 0.6456f, 1.6692f, 0.272f, 0.0203f, 0.00165f, 0.00019f, 0.0f, 0.0f, 0.0f, 0.0f};

// Trapezoidal weights: the two end wavelengths count half.
constexpr Spectrum kBandWeight = {0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f};

// RGB of the flat unit spectrum, divided out so that it maps to white.
constexpr Rgb kWhiteRgb = {3.2613921f, 2.5069624f, 2.3679786f};

// Negative infinity becomes 0 and positive infinity 65504, the largest finite half, so a NaN is
// the one non-finite value that can pass through.
float half_range(float v) {
    if (std::isnan(v)) return v;
    return v < 0.0f ? 0.0f : (v > 65504.0f ? 65504.0f : v);
}

}  // namespace

Rgb spectral_to_linear_rgb(const Spectrum& s) {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // The wavelength step is left out of the sums because dividing by white cancels it. A flat
    // unit spectrum gives x = 2.6689, y = 2.6574 and z = 2.6122, hence a red of 3.2614 before the
    // division, which is kWhiteRgb[0].
    for (std::size_t l = 0; l < kWavelengthCount; ++l) {
        const float w = kBandWeight[l] * s[l];
        x += w * kCieX[l];
        y += w * kCieY[l];
        z += w * kCieZ[l];
    }
    const float r = 3.2404542f * x - 1.5371385f * y - 0.4985314f * z;
    const float g = -0.9692660f * x + 1.8760108f * y + 0.0415560f * z;
    const float b = 0.0556434f * x - 0.2040259f * y + 1.0572252f * z;
    return {r / kWhiteRgb[0], g / kWhiteRgb[1], b / kWhiteRgb[2]};
}

HalfTexel rgba_from_spectral(const Spectrum& spectrum, float alpha) {
    const Rgb rgb = spectral_to_linear_rgb(spectrum);
    return {f32_to_half(half_range(rgb[0])), f32_to_half(half_range(rgb[1])), f32_to_half(half_range(rgb[2])),
            f32_to_half(half_range(alpha))};
}

void append_rgba(std::vector<std::uint16_t>& halves, const Spectrum& spectrum, float alpha) {
    const HalfTexel t = rgba_from_spectral(spectrum, alpha);
    halves.insert(halves.end(), t.begin(), t.end());
}

// Unweighted: the end wavelengths count in full here, unlike in spectral_to_linear_rgb.
float spectral_mean(const Spectrum& spectrum) {
    float sum = 0.0f;
    for (float v : spectrum) sum += v;
    return sum / static_cast<float>(kWavelengthCount);
}

}  // namespace qv::render::atmosphere
