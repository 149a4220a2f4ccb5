#include "terrain/scatter/render_state.hpp"

#include <algorithm>
#include <cmath>

namespace qv::terrain::scatter {

namespace {

constexpr float kScatterTwoPi = 6.2831855f;
constexpr float kScatterDegToRad = 0.017453292f;

foundation::math::Vec4 blend_vector(const TerrainBlendSettings& blend) {
    return {blend.enabled ? 1.0f : 0.0f, blend.bury_depth, blend.fade_distance, 0.0f};
}

foundation::math::Vec4 contact_vector(const TerrainContactSettings& contact) {
    return {contact.enabled ? 1.0f : 0.0f, contact.distance, contact.strength, contact.vertical_weight};
}

}  // namespace

ScatterRenderState build_scatter_render_state(const terrain::params::DecodedTerrainSettings& settings,
                                              std::uint32_t heightmap_width, std::uint32_t heightmap_height,
                                              const terrain::params::TerrainCamera& camera, float terrain_span,
                                              float z_scale, float time_seconds) {
    const float c = std::isnan(terrain_span) ? 0.001f : std::max(terrain_span, 0.001f);
    const float e = z_scale;
    const float h_min = settings.clamp.height_range[0];
    const float h_max = settings.clamp.height_range[1];
    const float r = -(h_max - h_min) / 2.0f * e;
    const std::uint32_t texels = std::max({heightmap_width, heightmap_height, 1u});
    const float s = c / static_cast<float>(texels);

    ScatterRenderState state;
    state.view = camera.view;
    state.proj = camera.proj;
    state.batch_to_render = {s, 0, 0, 0, 0, 0, 1, 0, 0, s, 0, 0, -c / 2.0f, -c / 2.0f, r, 1};
    state.world_to_uv_scale_bias = {1.0f / c, 1.0f / c, 0.5f, 0.5f};
    state.height_to_world = {e, -(h_min + h_max) / 2.0f * e, 0.0f, 0.0f};
    const foundation::math::Vec3& eye = camera.eye;
    state.camera_batch = {(eye[0] + c / 2.0f) / s, eye[2] - r, (eye[1] + c / 2.0f) / s};
    state.instance_scale = s;
    state.light_direction = settings.light.direction;
    state.light_intensity = settings.light.intensity;
    state.time_seconds = time_seconds;
    return state;
}

foundation::math::Vec3 mesh_scale_of(const ScatterRenderState& state) noexcept {
    const float s = state.instance_scale;
    return state.mesh_axis_scale.value_or(foundation::math::Vec3{s, s, s});
}

ScatterDrawValues level_draw_values(const ScatterWindSettingsNative& wind, const TerrainBlendSettings& blend,
                                    const TerrainContactSettings& contact, float level_y_max, float instance_scale,
                                    float time_seconds) {
    ScatterDrawValues values;
    values.terrain_blend = blend_vector(blend);
    values.terrain_contact = contact_vector(contact);
    if (!wind.enabled || !(wind.amplitude > 0.0f)) {
        values.wind_vec_bounds = {0.0f, 0.0f, 0.0f, level_y_max};
        return values;
    }
    const float theta = wind.direction_deg * kScatterDegToRad;
    values.wind_phase = {wind.speed * time_seconds * kScatterTwoPi, wind.gust_frequency * time_seconds * kScatterTwoPi,
                         wind.gust_strength, wind.rigidity};
    values.wind_vec_bounds = {wind.amplitude * std::cos(theta), 0.0f, wind.amplitude * std::sin(theta), level_y_max};
    values.wind_bend_fade = {wind.bend_start, wind.bend_extent, wind.fade_start * instance_scale,
                             wind.fade_end * instance_scale};
    return values;
}

ScatterDrawValues cluster_draw_values(const TerrainBlendSettings& blend, const TerrainContactSettings& contact) {
    ScatterDrawValues values;
    values.terrain_blend = blend_vector(blend);
    values.terrain_contact = contact_vector(contact);
    return values;
}

}  // namespace qv::terrain::scatter
