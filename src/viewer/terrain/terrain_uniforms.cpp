/*
 * Packs terrain values into the float lanes of the uniform block, once with fixed starting values
 * for a load and once from the live values for a frame. Both start from a default block and leave
 * its view block alone, so a caller that wants another view mode or fog has to set that part
 * afterwards.
 */
#include "viewer/terrain/terrain_uniforms.hpp"

#include <algorithm>

namespace qv::viewer::terrain {

namespace {

std::array<float, 4> rgb0(const std::array<float, 3>& c) { return {c[0], c[1], c[2], 0.0f}; }

}  // namespace

TerrainUniforms initial_terrain_uniforms(float min_h, float h_range, std::uint32_t width, std::uint32_t height) {
    TerrainUniforms u;
    const foundation::math::Mat4 identity = foundation::math::Mat4::identity();
    std::copy(identity.begin(), identity.end(), u.view_proj.begin());
    u.sun_dir = {0.5f, 0.8f, 0.3f, 0.0f};
    u.terrain_params = {min_h, h_range, static_cast<float>(width), 1.0f};
    u.lighting = {1.0f, 0.3f, 0.5f, -999999.0f};
    u.background = {0.5f, 0.7f, 0.9f, 0.0f};
    u.water_color = {0.2f, 0.4f, 0.6f, 0.0f};
    u.render_origin_xz = {0.0f, 0.0f};
    u.render_span_xz = {static_cast<float>(width), static_cast<float>(height)};
    return u;
}

TerrainUniforms frame_terrain_uniforms(const TerrainValues& t, const foundation::math::Mat4& view_proj,
                                       const foundation::math::DVec3& anchor_origin) {
    TerrainUniforms u;
    std::copy(view_proj.begin(), view_proj.end(), u.view_proj.begin());
    const foundation::math::Vec3 sun = sun_direction(t.sun_azimuth_deg, t.sun_elevation_deg);
    u.sun_dir = {sun[0], sun[1], sun[2], 0.0f};
    // The height range is passed unscaled, with z_scale in its own lane beside it.
    u.terrain_params = {t.min_h, t.max_h - t.min_h, static_cast<float>(t.span[0]), t.z_scale};
    u.lighting = {t.sun_intensity, t.ambient, t.shadow_intensity, t.water_level};
    u.background = rgb0(t.background);
    u.water_color = rgb0(t.water_color);
    // Subtracting before narrowing keeps detail: 500000.25 less an anchor of 500000 is exactly
    // 0.25, while floats near 500000 are about 0.03 apart. The terrain origin holds x and z, so
    // its second entry pairs with the anchor's third.
    u.render_origin_xz = {static_cast<float>(t.origin[0] - anchor_origin[0]),
                          static_cast<float>(t.origin[1] - anchor_origin[2])};
    u.render_span_xz = {static_cast<float>(t.span[0]), static_cast<float>(t.span[1])};
    return u;
}

}  // namespace qv::viewer::terrain
