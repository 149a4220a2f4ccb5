/*
 * Converts a depth-of-field command record into clamped settings, and those settings into the
 * uniform block for one blur direction. Clamping happens in the first step, so dof_uniforms passes
 * the lens values on unchanged.
 */
#include "viewer/post/dof_settings.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace qv::viewer::post {

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;

bool same_ignoring_case(std::string_view a, std::string_view b) noexcept {
    // The sizes are compared first because std::equal takes its length from a alone. The casts
    // matter because std::tolower is undefined for negative values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::uint32_t dof_quality_samples(std::string_view quality) noexcept {
    if (same_ignoring_case(quality, "low")) return 4;
    if (same_ignoring_case(quality, "high")) return 16;
    if (same_ignoring_case(quality, "ultra")) return 32;
    // "medium" has no test of its own and gets its 8 here.
    return 8;
}

DofSettings dof_settings_from(const commands::ViewerDofConfig& config) noexcept {
    DofSettings s;
    s.enabled = config.enabled;
    s.focus_distance = std::max(config.focus_distance, 1.0f);
    s.f_stop = std::clamp(config.f_stop, 1.4f, 22.0f);
    s.focal_length = std::clamp(config.focal_length, 10.0f, 200.0f);
    s.quality_samples = dof_quality_samples(config.quality);
    // The clamped f_stop is used, so the divisor is at least 1.4 for ordinary input: f/1.4 gives
    // 50 and f/2.8 gives 25.
    s.blur_strength = 1.4f / s.f_stop * 50.0f;
    s.tilt_pitch = config.tilt_pitch * kRadiansPerDegree;
    s.tilt_yaw = config.tilt_yaw * kRadiansPerDegree;
    return s;
}

DofPassUniforms initial_dof_uniforms(float direction) noexcept {
    return {{1.0f, 1.0f, 1.0f, 1.0f}, {500.0f, 5.6f, 50.0f, 16.0f}, {1.0f, 10000.0f, direction, 8.0f},
            {24.0f, 500.0f, 0.0f, 0.0f}};
}

DofPassUniforms dof_uniforms(const DofSettings& s, std::uint32_t width, std::uint32_t height, float near_plane,
                             float far_plane, float direction) noexcept {
    // A zero-sized frame counts as one pixel, which keeps the reciprocals finite.
    const float w = static_cast<float>(std::max(width, 1u)), h = static_cast<float>(std::max(height, 1u));
    return {{w, h, 1.0f / w, 1.0f / h},
            {s.focus_distance, s.f_stop, s.focal_length, s.max_blur_radius},
            {near_plane, far_plane, direction, static_cast<float>(s.quality_samples)},
            {24.0f, s.blur_strength, s.tilt_pitch, s.tilt_yaw}};
}

}  // namespace qv::viewer::post
