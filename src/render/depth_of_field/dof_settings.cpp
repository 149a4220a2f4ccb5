/*
 * Turns a quality and a frame size into the shader's parameter block and answers questions about
 * that block on the host. initial_dof_uniforms fills it and set_screen_size refreshes the size
 * fields, from which dof_dispatch later derives its workgroup counts. The circle-of-confusion and
 * field functions read the block without changing it.
 */
#include "render/depth_of_field/dof_settings.hpp"

#include <array>
#include <cmath>

namespace qv::render::depth_of_field {
namespace {

// The position in this array is the enum value, so the names must stay in DofQuality order.
constexpr std::array<std::string_view, 4> kNames = {"low", "medium", "high", "ultra"};

std::uint32_t groups_of_eight(float size) noexcept {
    // Negative, NaN and sizes beyond 32 bits dispatch nothing rather than
    // wrapping to a huge count.
    if (!(size > 0.0f) || size >= 4294967296.0f) return 0;
    const auto pixels = static_cast<std::uint32_t>(size);
    // Rounding up after the division avoids the overflow that adding 7 first could cause. A height
    // of 1080 gives 135 groups, 1081 gives 136.
    return pixels / 8 + (pixels % 8 != 0 ? 1 : 0);
}

}  // namespace

std::optional<DofQuality> dof_quality_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<DofQuality>(i);
    return std::nullopt;
}

void set_screen_size(DofUniforms& uniforms, std::uint32_t width, std::uint32_t height) noexcept {
    uniforms.screen_size[0] = static_cast<float>(width);
    uniforms.screen_size[1] = static_cast<float>(height);
    uniforms.inv_screen_size[0] = 1.0f / static_cast<float>(width);
    uniforms.inv_screen_size[1] = 1.0f / static_cast<float>(height);
}

DofUniforms initial_dof_uniforms(DofQuality quality, std::uint32_t width, std::uint32_t height) noexcept {
    const auto q = static_cast<std::uint32_t>(quality);
    DofUniforms u;
    u.max_blur_radius = 8.0f + 4.0f * static_cast<float>(q);
    u.sample_count = 8 * (q + 1);
    u.quality_level = q;
    set_screen_size(u, width, height);
    return u;
}

Dispatch dof_dispatch(const DofUniforms& uniforms) noexcept {
    return {groups_of_eight(uniforms.screen_size[0]), groups_of_eight(uniforms.screen_size[1])};
}

float circle_of_confusion(const DofUniforms& u, float depth, float focus) noexcept {
    const float denominator = depth * (focus + u.focal_length);
    if (denominator < 0.001f) return 0.0f;
    // With the default block, depth 20 and focus 10 give 0.1 * 50 * 10 / 1200 * 36 = 1.5 pixels.
    const float coc = u.aperture * u.focal_length * std::fabs(depth - focus) / denominator * u.sensor_size *
                          u.blur_radius_scale +
                      u.coc_bias;
    // fmax and fmin return the other operand when one is NaN, so a NaN result becomes 0.
    return std::fmin(std::fmax(coc, 0.0f), u.max_blur_radius);
}

float circle_of_confusion(const DofUniforms& u, float depth) noexcept {
    return circle_of_confusion(u, depth, u.focus_distance);
}

// The default block puts depths below 8 in Near and above 15 in Far; 8 and 15 themselves are in
// focus. A NaN depth fails both comparisons and counts as in focus.
DofField dof_field(const DofUniforms& u, float depth) noexcept {
    if (depth < u.focus_distance - u.near_transition_range) return DofField::Near;
    if (depth > u.focus_distance + u.far_transition_range) return DofField::Far;
    return DofField::InFocus;
}

}  // namespace qv::render::depth_of_field
