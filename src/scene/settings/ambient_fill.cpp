/*
 * Brightens an RGBA image in place by one level derived from the settings, lifting dark pixels
 * more than bright ones.
 */
#include "scene/settings/ambient_fill.hpp"

#include <algorithm>

#include "scene/settings/pixel_bytes.hpp"

namespace qv::scene::settings {

float ambient_fill_level(const render::lighting_settings::PySSGISettings& settings) noexcept {
    const float a = clamp01(settings.intensity * 0.125f);
    // Reaches 1 at 96 steps and never drops below 0.2, so few steps weaken the fill without
    // removing it; only zero intensity does that.
    const float s = std::min(1.0f, std::max(0.2f, static_cast<float>(settings.ray_steps) / 96.0f));
    const float r = std::min(1.0f, std::max(0.1f, settings.ray_radius * 0.0625f));
    return a * 0.24f * s * r;
}

void apply_ambient_fill(const render::lighting_settings::PySSGISettings& settings, std::span<std::uint8_t> rgba) {
    const float level = ambient_fill_level(settings);
    // Without the environment fallback the fill is warm (full red, less
    // blue); the fallback shifts it towards the sky's blue.
    const float m = clamp01(settings.ibl_fallback);
    const float k_red = 1.0f - 0.15f * m;
    const float k_blue = 0.9f + 0.1f * m;
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        const float r = channel_value(rgba[i]);
        const float g = channel_value(rgba[i + 1]);
        const float b = channel_value(rgba[i + 2]);
        // Black takes the whole level and white none. With level 0.24 and m = 0, black becomes
        // (0.24, 0.24, 0.216). Alpha is left alone.
        const float lift = (1.0f - (r + g + b) / 3.0f) * level;
        rgba[i] = channel_byte(r + k_red * lift);
        rgba[i + 1] = channel_byte(g + lift);
        rgba[i + 2] = channel_byte(b + k_blue * lift);
    }
}

}  // namespace qv::scene::settings
