// The uniform block of the basic terrain pipeline, 320 bytes, as the shader
// "src/shaders/viewer/terrain_viewer.wgsl" declares it.
#pragma once

#include <array>
#include <cstddef>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "viewer/terrain/terrain_values.hpp"
#include "viewer/terrain/terrain_view.hpp"

namespace qv::viewer::terrain {

struct TerrainUniforms {
    std::array<float, 16> view_proj{};       // column-major
    std::array<float, 4> sun_dir{};          // w = 0
    std::array<float, 4> terrain_params{};   // min_h, h_range, terrain extent, z_scale
    std::array<float, 4> lighting{};         // sun_intensity, ambient, shadow_intensity, water_level
    std::array<float, 4> background{};       // r, g, b, 0
    std::array<float, 4> water_color{};      // r, g, b, 0
    std::array<float, 2> render_origin_xz{};  // the grid's corner relative to the render anchor
    std::array<float, 2> render_span_xz{};
    TerrainViewBlock view_block{};  // the frame's view mode, camera and fog
};
static_assert(sizeof(TerrainUniforms) == 320);
static_assert(offsetof(TerrainUniforms, render_origin_xz) == 144);
static_assert(offsetof(TerrainUniforms, render_span_xz) == 152);
static_assert(offsetof(TerrainUniforms, view_block) == 160);

// The block a load writes: identity matrix, sun (0.5, 0.8, 0.3), the range,
// the width as the extent, z_scale 1, the default lighting and colours, the
// grid at (0, 0) spanning (width, height), the shaded view without fog.
TerrainUniforms initial_terrain_uniforms(float min_h, float h_range, std::uint32_t width, std::uint32_t height);

// The block of a frame: its view-projection, the terrain's sun, range,
// extent (span x), z_scale, lighting and colours, and the grid placed
// relative to the anchor origin (the f64 difference, then f32). The view
// block stays the shaded view without fog; the scene fills it per frame.
TerrainUniforms frame_terrain_uniforms(const TerrainValues& terrain, const foundation::math::Mat4& view_proj,
                                       const foundation::math::DVec3& anchor_origin);

}  // namespace qv::viewer::terrain
