/*
 * Builds settings whose inverse resolution matches a given size, and evaluates a rational tone
 * curve on one exposed value.
 */
#include "screen_space/ssr_settings.hpp"

#include <algorithm>

namespace qv::screen_space {

SsrSettings default_ssr_settings(std::uint32_t width, std::uint32_t height) noexcept {
    SsrSettings settings;
    // A zero width or height counts as 1, which keeps the reciprocal finite.
    settings.inv_resolution = {1.0f / static_cast<float>(std::max(width, 1u)),
                               1.0f / static_cast<float>(std::max(height, 1u))};
    return settings;
}

float ssr_tone(float exposed, const SsrCompositeParams& params) noexcept {
    return exposed * (params.reinhard_k * exposed + 1.0f) / (exposed + params.tone_white);
}

}  // namespace qv::screen_space
