// Depth of field on the host: the four qualities, the 80-byte parameter
// block (a byte image of the WGSL struct in
// src/shaders/depth_of_field/dof.wgsl), the dispatch that covers a frame,
// and the circle of confusion the shader computes, for callers that reason
// about blur sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::render::depth_of_field {

enum class DofQuality : std::uint32_t { Low = 0, Medium = 1, High = 2, Ultra = 3 };

// "low", "medium", "high" or "ultra", exactly; anything else is none.
std::optional<DofQuality> dof_quality_from_name(std::string_view name) noexcept;

// What the shader shows.
enum class DofDebugView : std::uint32_t { None = 0, CircleOfConfusion = 1, Fields = 2 };

struct DofUniforms {
    float aperture = 0.1f;
    float focus_distance = 10.0f;
    float focal_length = 50.0f;
    float sensor_size = 36.0f;
    float blur_radius_scale = 1.0f;
    float max_blur_radius = 8.0f;  // pixels
    std::uint32_t sample_count = 8;
    std::uint32_t quality_level = 0;
    float near_transition_range = 2.0f;
    float far_transition_range = 5.0f;
    float coc_bias = 0.0f;
    float bokeh_rotation = 0.0f;  // radians
    float screen_size[2] = {1.0f, 1.0f};
    float inv_screen_size[2] = {1.0f, 1.0f};
    std::uint32_t debug_mode = 0;
    std::uint32_t show_coc = 0;
    float tilt_pitch = 0.0f;  // radians
    float tilt_yaw = 0.0f;    // radians
};
static_assert(sizeof(DofUniforms) == 80);
static_assert(offsetof(DofUniforms, sample_count) == 24);
static_assert(offsetof(DofUniforms, screen_size) == 48);
static_assert(offsetof(DofUniforms, inv_screen_size) == 56);
static_assert(offsetof(DofUniforms, debug_mode) == 64);
static_assert(offsetof(DofUniforms, tilt_yaw) == 76);

// The block of a new renderer: the quality's blur radius (8, 12, 16, 20
// pixels) and sample count (8 per quality step), the frame's size and its
// inverse.
DofUniforms initial_dof_uniforms(DofQuality quality, std::uint32_t width, std::uint32_t height) noexcept;

// Writes the frame size and its inverse.
void set_screen_size(DofUniforms& uniforms, std::uint32_t width, std::uint32_t height) noexcept;

// Workgroups of 8 × 8 covering the block's screen size; a size that is
// negative, not a number or beyond 32 bits covers nothing.
struct Dispatch {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};
Dispatch dof_dispatch(const DofUniforms& uniforms) noexcept;

// The thin-lens blur diameter in pixels of a point at `depth` when the lens
// focuses at `focus`: aperture · focal length · |depth − focus| /
// (depth · (focus + focal length)) · sensor size · scale + bias, within
// [0, max_blur_radius]; 0 where the denominator is below 0.001.
float circle_of_confusion(const DofUniforms& uniforms, float depth, float focus) noexcept;
// The same, focused at the block's focus distance.
float circle_of_confusion(const DofUniforms& uniforms, float depth) noexcept;

enum class DofField { Near, InFocus, Far };
// Near strictly before focus − near range, far strictly beyond focus + far range.
DofField dof_field(const DofUniforms& uniforms, float depth) noexcept;

}  // namespace qv::render::depth_of_field
