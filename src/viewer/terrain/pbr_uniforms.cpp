#include "viewer/terrain/pbr_uniforms.hpp"

#include <cmath>

#include "viewer/terrain/terrain_uniforms.hpp"

namespace qv::viewer::terrain {

TerrainPbrUniforms frame_pbr_uniforms(const TerrainValues& terrain, const ViewerTerrainPbrConfig& c,
                                      const foundation::math::Mat4& view_proj, const foundation::math::DVec3& eye,
                                      const foundation::math::DVec3& anchor_origin, std::uint32_t width, std::uint32_t height,
                                      const PbrEnvironment& environment) {
    // The members both pipelines share are filled the one way.
    const TerrainUniforms basic = frame_terrain_uniforms(terrain, view_proj, anchor_origin);
    TerrainPbrUniforms u;
    u.view_proj = basic.view_proj;
    u.sun_dir = basic.sun_dir;
    u.terrain_params = basic.terrain_params;
    u.lighting = basic.lighting;
    u.background = basic.background;
    u.water_color = basic.water_color;
    u.render_origin_xz = basic.render_origin_xz;
    u.render_span_xz = basic.render_span_xz;

    u.pbr_params = {c.exposure, c.normal_strength, c.ibl_intensity, c.overlay_preserve_colors ? 1.0f : 0.0f};
    const float rotation = c.hdr_rotate_deg * 0.017453292f;
    const float mips = environment.specular_mips > 0 ? static_cast<float>(environment.specular_mips - 1) : 0.0f;
    u.ibl_params = {environment.present ? 1.0f : 0.0f, mips, std::sin(rotation), std::cos(rotation)};
    u.camera_pos = {static_cast<float>(eye[0] - anchor_origin[0]), static_cast<float>(eye[1] - anchor_origin[1]),
                    static_cast<float>(eye[2] - anchor_origin[2]), 1.0f};
    u.lens_params = {c.lens_effects.vignette_strength, c.lens_effects.vignette_radius,
                     c.lens_effects.vignette_softness, 0.0f};
    u.screen_dims = {static_cast<float>(width), static_cast<float>(height), 0.0f, 0.0f};
    u.overlay_params = {c.overlays_enabled ? 1.0f : 0.0f, c.global_overlay_opacity, 0.0f, c.overlay_solid ? 1.0f : 0.0f};
    return u;
}

TerrainShadowPassUniforms shadow_pass_uniforms(const foundation::math::Mat4& light_view_proj, const TerrainValues& terrain,
                                               const foundation::math::DVec3& anchor_origin) {
    const TerrainUniforms basic = frame_terrain_uniforms(terrain, light_view_proj, anchor_origin);
    TerrainShadowPassUniforms u;
    u.light_view_proj = light_view_proj;
    u.terrain_params = {terrain.min_h, terrain.max_h - terrain.min_h, static_cast<float>(terrain.width),
                        terrain.z_scale};
    u.grid_params = {static_cast<float>(kShadowGridResolution), 0.0f, 0.0f, 0.0f};
    u.height_curve = {0.0f, 0.0f, 1.0f, 0.0f};
    u.render_origin_xz = basic.render_origin_xz;
    u.render_span_xz = basic.render_span_xz;
    return u;
}

render::shadows::CsmUniforms pbr_shadow_uniforms(const render::shadows::CsmUniforms& renderer, std::uint32_t cascade_count,
                                         const ViewerTerrainPbrConfig& config) {
    render::shadows::CsmUniforms u = renderer;
    const auto technique = pbr_shadow_technique(config.shadow_technique);
    u.cascade_count = technique ? cascade_count : 0;
    const auto code = static_cast<std::uint32_t>(technique.value_or(render::shadows::ShadowTechnique::PCF));
    u.technique = code;
    u.pcf_kernel_size = code == static_cast<std::uint32_t>(render::shadows::ShadowTechnique::Hard)   ? 1
                        : code == static_cast<std::uint32_t>(render::shadows::ShadowTechnique::PCSS) ? 5
                                                                                              : 3;
    u.debug_mode = config.debug_mode;
    u.technique_params = {6.0f, 4.0f, 0.0005f, 1.0f};
    return u;
}

}  // namespace qv::viewer::terrain
