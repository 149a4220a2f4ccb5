/*
 * Paints the picture a row at a time. The horizon row decides which gradient gives a row its base
 * colour, the stripe is blended over that colour's bytes on rows near its centre, and the finished
 * texel is copied across the row. The horizon is computed once and passed down, so both gradients
 * meet at the same row.
 */
#include "viewer/ssr_scene/albedo_picture.hpp"

#include <algorithm>
#include <cmath>

#include "viewer/ssr_scene/colour_bytes.hpp"

namespace qv::viewer::ssr_scene {

namespace {

constexpr float kSize = static_cast<float>(kAlbedoSize);

Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}

// The row's colour before the stripe: sky above the horizon, floor from it down.
Rgb base_colour(const SsrScenePreset& preset, std::uint32_t y, std::uint32_t horizon) {
    const float fy = static_cast<float>(y), fh = static_cast<float>(horizon);
    if (y < horizon) {
        // A horizon of 0 never gets here, because no row lies above it, so fh is at least 1 in
        // this division.
        const float t = std::min(std::max(std::pow(fy / fh, 0.9f), 0.0f), 1.0f);
        return mix(preset.background_top, preset.background_bottom, t);
    }
    // The horizon is at most row 1023, which keeps the divisor at 1 or more. With the default
    // horizon, row 594, the last row gets t = 429 / 430, just short of color_bottom.
    const float t = std::min((fy - fh) / (kSize - fh), 1.0f);
    return mix(preset.floor.color_top, preset.floor.color_bottom, t);
}

}  // namespace

std::uint32_t albedo_horizon_row(const SsrScenePreset& preset) {
    const float row = std::round(unit_clamp(preset.floor_horizon) * kSize);
    // A floor_horizon of 1 rounds to 1024, one past the last row, and is brought back to 1023.
    return std::min(static_cast<std::uint32_t>(row), kAlbedoSize - 1);
}

std::vector<std::uint8_t> albedo_picture(const SsrScenePreset& preset) {
    const std::uint32_t horizon = albedo_horizon_row(preset);
    const StripePreset& stripe = preset.stripe;
    const float centre = kSize * stripe.center_y;
    // The floor of one texel keeps the division for d defined when the thickness is 0. The
    // defaults give a centre of 696.32 and a half width of 20.48, so rows 676 to 716 glow.
    const float half_width = std::max(kSize * stripe.half_thickness, 1.0f);
    std::vector<std::uint8_t> out(std::size_t{kAlbedoSize} * kAlbedoSize * 4);
    for (std::uint32_t y = 0; y < kAlbedoSize; ++y) {
        const Rgb base = base_colour(preset, y, horizon);
        std::array<std::uint8_t, 4> texel{unit_byte(base[0]), unit_byte(base[1]), unit_byte(base[2]), 255};
        const float fy = static_cast<float>(y);
        const float d = std::fabs(fy - centre) / half_width;
        if (d < 1.0f) {
            // The glow works on the stored bytes, so a glow strength above 1
            // first darkens what lies under the stripe.
            const float k = (1.0f - d) * (1.0f - d) * stripe.glow_strength;
            const Rgb glow = mix(stripe.inner_color, stripe.outer_color, std::min(fy / kSize, 1.0f));
            for (int c = 0; c < 3; ++c) {
                const float x = static_cast<float>(texel[c]) / 255.0f;
                texel[c] = unit_byte(x * (1.0f - k) + k * glow[c]);
            }
        }
        std::uint8_t* row = out.data() + std::size_t{y} * kAlbedoSize * 4;
        for (std::uint32_t x = 0; x < kAlbedoSize; ++x) std::copy(texel.begin(), texel.end(), row + 4 * x);
    }
    return out;
}

}  // namespace qv::viewer::ssr_scene
