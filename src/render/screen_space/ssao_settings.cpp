/*
 * Turns viewport size and viewer command values into SsaoSettings that fit the uniform block. The
 * setters change the caller's struct in place and upload nothing; the 64-bit arguments are
 * narrowed or mapped to 32-bit fields here.
 */
#include "render/screen_space/ssao_settings.hpp"

#include <algorithm>
#include <limits>

#include "render/screen_space/inverse_resolution.hpp"
#include "foundation/util/float_bounds.hpp"

namespace qv::render::screen_space {

using foundation::util::at_least;

namespace {

// Clamps while still 64 bits wide, so the cast cannot wrap: with low = 1, -5 becomes 1 and
// 4294967296 becomes 4294967295 instead of 0.
std::uint32_t to_u32_clamped(std::int64_t value, std::int64_t low) noexcept {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(value, low, std::numeric_limits<std::uint32_t>::max()));
}


}  // namespace

SsaoSettings default_ssao_settings(std::uint32_t width, std::uint32_t height) noexcept {
    SsaoSettings settings;
    settings.inv_resolution = inverse_resolution(width, height);
    // Half the viewport height in pixels: 1080 rows give 540.
    settings.proj_scale = 0.5f * static_cast<float>(height);
    return settings;
}

void set_ssao_samples(SsaoSettings& settings, std::int64_t samples) noexcept {
    settings.num_samples = to_u32_clamped(samples, 1);
}

void set_ssao_directions(SsaoSettings& settings, std::int64_t directions) noexcept {
    // Above a quarter of the int64 maximum the product would overflow, so the count is passed on
    // as it is; it still exceeds the uint32 maximum and clamps to the same result. For ordinary
    // counts, 5 directions become 20 samples and 1 becomes 4, raised to 8.
    const std::int64_t samples = directions > std::numeric_limits<std::int64_t>::max() / 4 ? directions : 4 * directions;
    settings.num_samples = to_u32_clamped(samples, 8);
}

void set_ssao_radius(SsaoSettings& settings, float radius) noexcept { settings.radius = at_least(radius, 0.0f); }

void set_ssao_intensity(SsaoSettings& settings, float intensity) noexcept {
    settings.intensity = at_least(intensity, 0.0f);
}

void set_ssao_technique(SsaoSettings& settings, std::int64_t technique) noexcept {
    // Any nonzero number, negative ones included, selects Gtao, so the stored field is 0 or 1.
    settings.technique = static_cast<std::uint32_t>(technique != 0 ? AoTechnique::Gtao : AoTechnique::Ssao);
}

void set_ssao_bias_value(SsaoSettings& settings, float bias) noexcept { settings.bias = at_least(bias, 0.0f); }

}  // namespace qv::render::screen_space
