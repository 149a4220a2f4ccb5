/*
 * Fades an upside-down copy of the frame into itself, one row at a time. apply_mirror_blend first
 * snapshots the pixels into the caller's `copy`, then takes one weight per row from
 * mirror_blend_weight and mixes that row with its vertical opposite. Both inputs come from the
 * snapshot, so the order in which rows are written does not matter.
 */
#include "scene/settings/mirror_blend.hpp"

#include <cmath>
#include <cstring>

#include "scene/settings/pixel_bytes.hpp"

namespace qv::scene::settings {

float mirror_blend_weight(const render::lighting_settings::PySSRSettings& settings, std::uint32_t y, std::uint32_t height) noexcept {
    // Saturates at intensity 8 and caps the weight at 0.45; intensity 1 gives 0.125 * 0.45 =
    // 0.05625.
    const float strength = clamp01(settings.intensity * 0.125f) * 0.45f;
    // A larger edge fade keeps the reflection nearer the bottom edge;
    // rougher surfaces reflect less.
    const float power = 1.0f + 2.0f * clamp01(settings.edge_fade);
    const float roughness = 1.0f - 0.5f * clamp01(settings.roughness_fade);
    // A one-row frame would otherwise divide by zero; with 1 its t is 0.
    const float last_row = height > 1 ? static_cast<float>(height - 1) : 1.0f;
    const float t = static_cast<float>(y) / last_row;
    return std::pow(t, power) * strength * roughness;
}

void apply_mirror_blend(const render::lighting_settings::PySSRSettings& settings, std::uint32_t width, std::uint32_t height,
                        std::span<std::uint8_t> rgba, std::span<std::uint8_t> copy) {
    const std::size_t row_bytes = std::size_t{width} * 4;
    if (width == 0 || height == 0 || rgba.size() != row_bytes * height || copy.size() != rgba.size()) return;
    std::memcpy(copy.data(), rgba.data(), rgba.size());
    for (std::uint32_t y = 0; y < height; ++y) {
        const float u = mirror_blend_weight(settings, y, height);
        // Written as a negation so that a NaN weight also leaves the row unchanged.
        if (!(u > 0.0f)) continue;
        const float keep = 1.0f - u;
        const std::uint8_t* own = copy.data() + row_bytes * y;
        const std::uint8_t* mirrored = copy.data() + row_bytes * (height - 1 - y);
        std::uint8_t* out = rgba.data() + row_bytes * y;
        for (std::size_t i = 0; i < row_bytes; i += 4) {
            out[i] = channel_byte(channel_value(mirrored[i]) * u * 0.85f + channel_value(own[i]) * keep);
            out[i + 1] = channel_byte(channel_value(mirrored[i + 1]) * u * 0.9f + channel_value(own[i + 1]) * keep);
            out[i + 2] = channel_byte(channel_value(mirrored[i + 2]) * u + channel_value(own[i + 2]) * keep);
            out[i + 3] = own[i + 3];
        }
    }
}

}  // namespace qv::scene::settings
