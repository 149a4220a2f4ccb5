/*
 * Supplies the start settings for a viewport and a CPU version of the composite's tone curve.
 */
#include "render/screen_space/ssr_settings.hpp"

#include "render/screen_space/inverse_resolution.hpp"

namespace qv::render::screen_space {

SsrSettings default_ssr_settings(std::uint32_t width, std::uint32_t height) noexcept {
    SsrSettings settings;
    settings.inv_resolution = inverse_resolution(width, height);
    return settings;
}

float ssr_tone(float exposed, const SsrCompositeParams& params) noexcept {
    // With k = 0.5, white = 1 and s = 1 this gives 1.5 / 2 = 0.75.
    return exposed * (params.reinhard_k * exposed + 1.0f) / (exposed + params.tone_white);
}

}  // namespace qv::render::screen_space
