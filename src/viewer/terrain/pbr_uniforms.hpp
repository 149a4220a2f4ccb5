// The PBR terrain pipeline's 416-byte uniform block, as the shader
// "src/shaders/viewer/terrain_pbr.wgsl" declares it, and the per-frame
// shadow block it samples: the shadow renderer's cascades with the
// technique, filter size and debug view of the PBR configuration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "render/shadows/uniforms.hpp"
#include "viewer/terrain/pbr_config.hpp"
#include "viewer/terrain/terrain_values.hpp"
#include "viewer/terrain/terrain_view.hpp"

namespace qv::viewer::terrain {

struct TerrainPbrUniforms {
    std::array<float, 16> view_proj{};       // column-major
    std::array<float, 4> sun_dir{};          // w = 0
    std::array<float, 4> terrain_params{};   // min_h, h_range, span x, z_scale
    std::array<float, 4> lighting{};         // sun_intensity, ambient, shadow_intensity, water_level
    std::array<float, 4> background{};       // r, g, b, 0
    std::array<float, 4> water_color{};      // r, g, b, 0
    std::array<float, 4> pbr_params{};       // exposure, normal_strength, ibl_intensity, preserve colours
    std::array<float, 4> ibl_params{};       // environment present, specular mips - 1, sin and cos of the rotation
    std::array<float, 4> camera_pos{};       // eye relative to the anchor, w = 1
    std::array<float, 4> lens_params{};      // vignette strength, radius, softness, 0
    std::array<float, 4> screen_dims{};      // width, height, 0, 0
    std::array<float, 4> overlay_params{};   // enabled, opacity, blend mode, solid
    std::array<float, 2> render_origin_xz{};
    std::array<float, 2> render_span_xz{};
    TerrainViewBlock view_block{};  // the frame's view mode, camera and fog
};
static_assert(sizeof(TerrainPbrUniforms) == 416);
static_assert(offsetof(TerrainPbrUniforms, pbr_params) == 144);
static_assert(offsetof(TerrainPbrUniforms, ibl_params) == 160);
static_assert(offsetof(TerrainPbrUniforms, camera_pos) == 176);
static_assert(offsetof(TerrainPbrUniforms, overlay_params) == 224);
static_assert(offsetof(TerrainPbrUniforms, render_origin_xz) == 240);
static_assert(offsetof(TerrainPbrUniforms, render_span_xz) == 248);
static_assert(offsetof(TerrainPbrUniforms, view_block) == 256);

// The uniform block of one cascade's depth-only terrain pass, 128 bytes, as
// "src/shaders/viewer/terrain_shadow_depth.wgsl" declares it.
struct TerrainShadowPassUniforms {
    foundation::math::Mat4 light_view_proj{};
    std::array<float, 4> terrain_params{};  // min_h, h_range, width in samples, z_scale
    std::array<float, 4> grid_params{};     // grid resolution, 0, 0, 0
    std::array<float, 4> height_curve{};
    std::array<float, 2> render_origin_xz{};
    std::array<float, 2> render_span_xz{};
};
static_assert(sizeof(TerrainShadowPassUniforms) == 128);
static_assert(offsetof(TerrainShadowPassUniforms, render_origin_xz) == 112);

// Every cascade draws this fixed lattice, whatever the DEM's size.
inline constexpr std::uint32_t kShadowGridResolution = 512;
inline constexpr std::uint32_t kShadowGridVertexCount =
    6 * (kShadowGridResolution - 1) * (kShadowGridResolution - 1);

// The block of one cascade: its light view-projection and the terrain
// placed as the main pass places it.
TerrainShadowPassUniforms shadow_pass_uniforms(const foundation::math::Mat4& light_view_proj, const TerrainValues& terrain,
                                               const foundation::math::DVec3& anchor_origin);

// What the frame knows of the environment lighting: whether specular,
// irradiance and BRDF views all exist, and the specular mip count.
struct PbrEnvironment {
    bool present = false;
    std::uint32_t specular_mips = 0;
};

// The block of one frame: the basic block's camera, sun, terrain and colour
// members, then the configuration's, the eye relative to the anchor and the
// target size.
TerrainPbrUniforms frame_pbr_uniforms(const TerrainValues& terrain, const ViewerTerrainPbrConfig& config,
                                      const foundation::math::Mat4& view_proj, const foundation::math::DVec3& eye,
                                      const foundation::math::DVec3& anchor_origin, std::uint32_t width, std::uint32_t height,
                                      const PbrEnvironment& environment);

// The shadow block the PBR shader reads this frame: the renderer's own block
// with its cascade count (0 for technique "none": the shader then falls back
// to its soft N.L term), the technique code ("csm", "none" and unknown names
// filter as PCF), the filter kernel (1 hard, 5 PCSS, else 3), the debug
// view and the fixed filter parameters.
render::shadows::CsmUniforms pbr_shadow_uniforms(const render::shadows::CsmUniforms& renderer, std::uint32_t cascade_count,
                                         const ViewerTerrainPbrConfig& config);

}  // namespace qv::viewer::terrain
