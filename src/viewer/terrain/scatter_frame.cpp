#include "viewer/terrain/scatter_frame.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/math/inverse.hpp"

namespace qv::viewer::terrain {

ScatterPlacement scatter_placement(const TerrainValues& terrain, const foundation::math::DVec3& anchor) {
    const double span_x = terrain.span[0];
    const double span_z = terrain.span[1];
    const auto tx = static_cast<float>(span_x / std::max<std::uint32_t>(terrain.width, 1));
    const auto tz = static_cast<float>(span_z / std::max<std::uint32_t>(terrain.height, 1));
    // The difference in f64 first, then f32: far from the world origin the
    // offset keeps its digits.
    const auto ox = static_cast<float>(terrain.origin[0] - anchor[0]);
    const auto oz = static_cast<float>(terrain.origin[1] - anchor[2]);
    ScatterPlacement p;
    p.grid_to_render = foundation::math::Mat4::from_columns({tx, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, tz, 0}, {ox, 0, oz, 1});
    p.grid_scale = std::sqrt(std::abs(tx * tz));
    p.mesh_scale = {tx, 1.0f, tz};
    const auto sx = static_cast<float>(span_x);
    const auto sz = static_cast<float>(span_z);
    p.terrain_block.world_to_uv_scale_bias = {1.0f / sx, 1.0f / sz, -ox / sx, -oz / sz};
    p.terrain_block.height_to_world = {terrain.z_scale, -terrain.min_h * terrain.z_scale, 0.0f, 0.0f};
    return p;
}

qv::terrain::scatter::ScatterRenderState scatter_frame_state(const TerrainValues& terrain, const ScatterPlacement& placement,
                                                        const foundation::math::Mat4& view, const foundation::math::Mat4& projection,
                                                        const foundation::math::Vec3& camera_render, float time_seconds) {
    qv::terrain::scatter::ScatterRenderState state;
    state.view = view;
    state.proj = projection;
    state.batch_to_render = placement.grid_to_render;
    const auto& uv = placement.terrain_block.world_to_uv_scale_bias;
    const auto& height = placement.terrain_block.height_to_world;
    state.world_to_uv_scale_bias = {uv[0], uv[1], uv[2], uv[3]};
    state.height_to_world = {height[0], height[1], height[2], height[3]};
    const foundation::math::Vec4 c = foundation::math::inverse(placement.grid_to_render) *
                         foundation::math::Vec4{camera_render[0], camera_render[1], camera_render[2], 1.0f};
    state.camera_batch = {c[0], c[1], c[2]};
    state.instance_scale = placement.grid_scale;
    state.mesh_axis_scale = placement.mesh_scale;
    // Towards the sun: the draws negate it into the direction light travels.
    state.light_direction = sun_direction(terrain.sun_azimuth_deg, terrain.sun_elevation_deg);
    state.light_intensity = terrain.sun_intensity;
    state.time_seconds = time_seconds;
    return state;
}

}  // namespace qv::viewer::terrain
