/*
 * Turns a sun direction, a turbidity and a ground albedo into model arguments, and model
 * coefficients into an RGB sky map. The caller passes the sun direction to `fused_sky_model`,
 * obtains coefficients for the result elsewhere, then bakes them with the same direction. The bake
 * evaluates each texel, sums the upper half for its mean luminance, and rescales the whole map in
 * a second sweep. Nothing is kept between calls.
 */
#include "trace/hybrid/fused_sky.hpp"

#include <algorithm>
#include <cmath>

namespace qv::trace::hybrid {

namespace {

constexpr float kFusedSkyDegrees = 0.017453292f;
constexpr float kFusedSkyPi = 3.14159265358979323846f;
constexpr float kFusedSkyHalfPi = 1.5707964f;
constexpr double kFusedSkyHalfMax = 65504.0;

// `std::clamp` hands a NaN back unchanged, since both its comparisons are false, so NaN is mapped
// to `low` first.
float clamp_or_low(float value, float low, float high) {
    return std::isnan(value) ? low : std::clamp(value, low, high);
}

// Hosek-Wilkie radiance of one channel for the zenith cosine `cos_t` and
// the angle `gamma` (cosine `cos_g`) from the sun.
float hosek_radiance(const render_fused::FusedSkyCoefficients& sky, std::size_t channel, float cos_t, float gamma, float cos_g) {
    const float* c = sky.configs.data() + channel * 9;
    const float cos2 = cos_g * cos_g;
    // The floor of 0.0001 keeps the divisor off zero: with c[7] = 1 and cos_g = 1 the base would
    // be 1 + 1 - 2 = 0.
    const float mie = (1.0f + cos2) / std::pow(std::max(1.0f + c[7] * c[7] - 2.0f * c[7] * cos_g, 0.0001f), 1.5f);
    // Adding 0.01 keeps this divisor positive at the horizon, where `cos_t` is 0. `cos_t` must not
    // be negative because of the square root.
    const float value = (1.0f + c[0] * std::exp(c[1] / (cos_t + 0.01f))) *
                        (c[2] + c[3] * std::exp(c[4] * gamma) + c[5] * cos2 + c[6] * mie + c[8] * std::sqrt(cos_t)) *
                        sky.radiances[channel];
    // A NaN passes through this `std::max`; the bake deals with it.
    return std::max(value, 0.0f);
}

}  // namespace

std::array<float, 3> render_fused::fused_sun_direction(float azimuth_degrees, float elevation_degrees) {
    const float a = azimuth_degrees * kFusedSkyDegrees;
    const float e = elevation_degrees * kFusedSkyDegrees;
    return {std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a)};
}

render_fused::FusedSkyModel render_fused::fused_sky_model(float turbidity, float ground_albedo,
                                                          const std::array<float, 3>& sun_direction) {
    FusedSkyModel model;
    model.turbidity = clamp_or_low(turbidity, 1.0f, 10.0f);
    model.ground_albedo = clamp_or_low(ground_albedo, 0.0f, 1.0f);
    const float s = clamp_or_low(sun_direction[1], 0.0f, 1.0f);
    model.solar_elevation = clamp_or_low(std::asin(s), 0.0f, kFusedSkyHalfPi);
    return model;
}

std::vector<float> render_fused::bake_fused_sky(const FusedSkyCoefficients& sky, float ground_albedo,
                                                const std::array<float, 3>& sun_direction) {
    const float albedo = clamp_or_low(ground_albedo, 0.0f, 1.0f);
    std::vector<float> map;
    map.reserve(std::size_t{kFusedSkyWidth} * kFusedSkyHeight * 3);
    double sum_r = 0.0, sum_g = 0.0, sum_b = 0.0, sum_w = 0.0;
    for (std::uint32_t j = 0; j < kFusedSkyHeight; ++j) {
        const float theta = (static_cast<float>(j) + 0.5f) / static_cast<float>(kFusedSkyHeight) * kFusedSkyPi;
        const float cos_theta = std::cos(theta);
        const float sin_theta = std::sin(theta);
        const bool lower = cos_theta < 0.0f;
        // Cosine for the light reaching flat ground, sine for the rows shrinking towards the
        // zenith.
        const double weight = static_cast<double>(cos_theta) * static_cast<double>(sin_theta);
        for (std::uint32_t k = 0; k < kFusedSkyWidth; ++k) {
            const float phi =
                ((static_cast<float>(k) + 0.5f) / static_cast<float>(kFusedSkyWidth) - 0.5f) * 2.0f * kFusedSkyPi;
            float dx = std::cos(phi) * sin_theta;
            // Rows from j = 64 down get y = 0, so dividing by the length turns them to the
            // horizon. The half-texel offset keeps `sin_theta`, and with it the length, above
            // zero.
            float dy = std::max(cos_theta, 0.0f);
            float dz = std::sin(phi) * sin_theta;
            const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
            dx /= length;
            dy /= length;
            dz /= length;
            const float cos_t = std::max(dy, 0.0f);
            const float cos_g =
                std::clamp(dx * sun_direction[0] + dy * sun_direction[1] + dz * sun_direction[2], -1.0f, 1.0f);
            const float gamma = std::acos(cos_g);
            float texel[3];
            for (std::size_t c = 0; c < 3; ++c) texel[c] = hosek_radiance(sky, c, cos_t, gamma, cos_g);
            if (lower) {
                for (float& v : texel) v *= albedo;
            } else {
                sum_r += texel[0] * weight;
                sum_g += texel[1] * weight;
                sum_b += texel[2] * weight;
                sum_w += weight;
            }
            map.insert(map.end(), texel, texel + 3);
        }
    }
    const double mean = (0.2126 * sum_r + 0.7152 * sum_g + 0.0722 * sum_b) / std::max(sum_w, 1e-12);
    // A NaN mean (coefficients that overflowed) bakes black like a dark sky.
    const double scale = mean > 0.0 && std::isfinite(mean) ? 1.0 / mean : 0.0;
    for (float& v : map) {
        // With scale 0 an infinite texel gives NaN and becomes 0. The cap comes after scaling, so
        // cut texels can pull the mean below 1.
        const double scaled = static_cast<double>(v) * scale;
        v = static_cast<float>(std::isnan(scaled) ? 0.0 : std::min(scaled, kFusedSkyHalfMax));
    }
    return map;
}

}  // namespace qv::trace::hybrid
