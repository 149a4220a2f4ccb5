// Depth of field as the terrain frame's blur reads it: the stored settings
// (made from the terrain-shading command's record, clamped), and the
// 64-byte parameter block of the blur shader
// (src/shaders/viewer/terrain_dof.wgsl), one per blur direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "viewer/commands/config_records.hpp"

namespace qv::viewer::post {

struct DofSettings {
    bool enabled = false;
    float focus_distance = 500.0f;  // world units, at least 1
    float f_stop = 5.6f;            // 1.4 to 22
    float focal_length = 50.0f;     // millimetres, 10 to 200
    std::uint32_t quality_samples = 8;  // taps on each side of the centre
    float max_blur_radius = 32.0f;      // pixels
    float blur_strength = 25.0f;        // multiplier of the thin-lens circle
    float tilt_pitch = 0.0f;            // radians
    float tilt_yaw = 0.0f;              // radians
};

// Taps a side for a quality name, ignoring ASCII case: "low" 4, "medium" 8,
// "high" 16, "ultra" 32; any other name 8.
std::uint32_t dof_quality_samples(std::string_view quality) noexcept;

// The stored form of a command's record: focus at least 1, f-stop within
// [1.4, 22], focal length within [10, 200] mm, the blur strength
// 1.4 / f-stop x 50 (a wide aperture blurs more), the tilt angles turned
// from degrees into radians.
DofSettings dof_settings_from(const commands::ViewerDofConfig& config) noexcept;

// The blur shader's parameter block, vec4 rows as WGSL lays them out.
struct DofPassUniforms {
    float screen_dims[4];    // width, height, 1 / width, 1 / height
    float dof_params[4];     // focus distance, f-stop, focal length, largest blur
    float dof_params2[4];    // near plane, far plane, direction (0 across, 1 down), taps a side
    float camera_params[4];  // sensor height (mm), blur strength, tilt pitch, tilt yaw
};
static_assert(sizeof(DofPassUniforms) == 64);
static_assert(offsetof(DofPassUniforms, dof_params2) == 32);

inline constexpr float kDofHorizontal = 0.0f;
inline constexpr float kDofVertical = 1.0f;

// What a new pass's buffers hold before the first frame writes them.
DofPassUniforms initial_dof_uniforms(float direction) noexcept;

// The block for one direction of a frame of this size whose depth was
// written with these near and far planes.
DofPassUniforms dof_uniforms(const DofSettings& settings, std::uint32_t width, std::uint32_t height, float near_plane,
                             float far_plane, float direction) noexcept;

}  // namespace qv::viewer::post
