// What the ground plane draws: its parameter record, the presets the scene
// offers, and the byte image of the shader's uniform block, rebuilt from the
// record after every change.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/math/matrix.hpp"

namespace qv::render::ground_plane {

// Only Grid turns the grid lines on; Checkerboard draws the plain albedo
// like Solid.
enum class GroundPlaneMode : std::uint8_t { Disabled = 0, Solid = 1, Grid = 2, Checkerboard = 3 };

struct GroundPlaneParams {
    float size = 1000.0f;  // carried in the block; the mesh keeps its fixed extent
    float height = 0.0f;
    float z_bias = 0.0001f;  // pulls the plane toward the camera, in clip w
    float major_spacing = 10.0f;
    float minor_spacing = 1.0f;
    float major_width = 2.0f;
    float minor_width = 1.0f;
    std::array<float, 3> albedo{0.2f, 0.2f, 0.2f};
    float alpha = 0.8f;
    std::array<float, 3> major_grid_color{0.6f, 0.6f, 0.6f};
    float major_alpha = 0.8f;
    std::array<float, 3> minor_grid_color{0.4f, 0.4f, 0.4f};
    float minor_alpha = 0.4f;
    float fade_distance = 500.0f;  // 0 or less: no distance fade
    float fade_power = 2.0f;
    float grid_fade_distance = 200.0f;
    float grid_fade_power = 1.5f;
    GroundPlaneMode mode = GroundPlaneMode::Grid;
};

enum class GroundPlanePreset : std::uint8_t { Engineering, Architectural, Simple };

// The whole record a preset installs, mode included.
GroundPlaneParams ground_plane_preset(GroundPlanePreset preset);

// The shader's block, matrices column by column.
struct GroundPlaneUniforms {
    foundation::math::Mat4 view_proj = foundation::math::Mat4::identity();
    foundation::math::Mat4 world_transform = foundation::math::Mat4::identity();
    std::array<float, 4> plane_params{1000.0f, 0.0f, 1.0f, 0.0001f};  // size, height, grid on, z bias
    std::array<float, 4> grid_params{10.0f, 1.0f, 2.0f, 1.0f};
    std::array<float, 4> color_params{0.2f, 0.2f, 0.2f, 0.8f};
    std::array<float, 4> grid_color_params{0.6f, 0.6f, 0.6f, 0.8f};
    std::array<float, 4> minor_grid_color_params{0.4f, 0.4f, 0.4f, 0.4f};
    std::array<float, 4> fade_params{500.0f, 2.0f, 200.0f, 1.5f};
};
static_assert(sizeof(GroundPlaneUniforms) == 224);

// Rewrites everything but view_proj (the frame's) from the record.
void refresh_ground_plane_uniforms(GroundPlaneUniforms& block, const GroundPlaneParams& params);

}  // namespace qv::render::ground_plane
