/*
 * Builds a single row of alternating grey texels and repeats it for the whole height, since the
 * bands do not change from row to row.
 */
#include "viewer/ssr_scene/band_picture.hpp"

#include <algorithm>

namespace qv::viewer::ssr_scene {

namespace {

// The integer part of clamp(intensity * 255, 0, 255): truncated, not rounded.
std::uint8_t grey_level(float intensity) {
    const float v = intensity * 255.0f;
    // Both comparisons are false for a NaN, which therefore becomes 0, and the cast only sees
    // values a byte can hold. An intensity of 0.9 gives 229.
    return static_cast<std::uint8_t>(v > 255.0f ? 255.0f : (v > 0.0f ? v : 0.0f));
}

}  // namespace

std::uint32_t band_width(std::uint32_t stripe_count) {
    return std::max<std::uint32_t>(kBandSize / std::max<std::uint32_t>(stripe_count, 1), 1);
}

std::vector<std::uint8_t> band_picture(const SsrScenePreset& preset) {
    const std::uint32_t width = band_width(preset.stripe_count);
    const std::uint8_t bright = grey_level(preset.stripe_bright_intensity);
    const std::uint8_t dark = grey_level(preset.stripe_dark_intensity);
    std::vector<std::uint8_t> row(std::size_t{kBandSize} * 4);
    for (std::uint32_t x = 0; x < kBandSize; ++x) {
        // Columns left over by the integer division continue the pattern: 3 bands are 85 texels
        // wide, and column 255 starts a fourth, dark one.
        const std::uint8_t g = (x / width) % 2 == 1 ? dark : bright;
        std::uint8_t* texel = row.data() + 4 * x;
        texel[0] = texel[1] = texel[2] = g;
        texel[3] = 255;
    }
    std::vector<std::uint8_t> out;
    out.reserve(row.size() * kBandSize);
    for (std::uint32_t y = 0; y < kBandSize; ++y) out.insert(out.end(), row.begin(), row.end());
    return out;
}

}  // namespace qv::viewer::ssr_scene
