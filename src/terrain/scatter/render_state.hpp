// The scatter camera state of one terrain frame, and the per-draw values
// the instanced renderer takes for a batch.
//
// Batch space is the space of the instance matrices: x and z are heightmap
// texel coordinates (column, row), y the height above the lower end of the
// settings' height range, times z_scale. Render space is the terrain's:
// x and y span the terrain centred on the origin, z is up with heights
// centred on the middle of the height range. All batch distances (levels,
// draw distance, HLOD, wind fade) are measured in batch space.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "terrain/params/decoded_settings.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/scatter/batch_config.hpp"
#include "terrain/scatter/frame_selection.hpp"

namespace qv::terrain::scatter {


struct ScatterRenderState {
    foundation::math::Mat4 view{};
    foundation::math::Mat4 proj{};
    // Batch to render space: columns (s,0,0,0), (0,0,1,0), (0,s,0,0),
    // (-c/2, -c/2, r, 1).
    foundation::math::Mat4 batch_to_render{};
    foundation::math::Vec4 world_to_uv_scale_bias{};  // (1/c, 1/c, 0.5, 0.5)
    foundation::math::Vec4 height_to_world{};         // (e, -(h_min + h_max)/2 * e, 0, 0)
    foundation::math::Vec3 camera_batch{};            // the camera in batch space
    float instance_scale = 1.0f;    // s = c / max(W, H, 1)
    // The instance meshes' scale along the batch axes; none scales all three
    // by s. A batch space whose heights are render units keeps y at 1.
    std::optional<foundation::math::Vec3> mesh_axis_scale;
    foundation::math::Vec3 light_direction{};
    float light_intensity = 0.0f;
    float time_seconds = 0.0f;
};

// The state for a frame seen through the terrain's own camera: its view and
// projection, and its eye as the camera position in render space. Every
// draw of the frame (terrain and scatter alike) must use the same camera, in
// every camera mode, or the scatter drifts off the terrain. c is the terrain
// span (at least 0.001, NaN as 0.001), e the z scale, (h_min, h_max) the
// settings' clamp.height_range, r = -(h_max - h_min)/2 * e.
ScatterRenderState build_scatter_render_state(const terrain::params::DecodedTerrainSettings& settings,
                                              std::uint32_t heightmap_width, std::uint32_t heightmap_height,
                                              const terrain::params::TerrainCamera& camera, float terrain_span,
                                              float z_scale, float time_seconds);

// The scale the instance records of the state's draws give their meshes
// along the batch axes.
foundation::math::Vec3 mesh_scale_of(const ScatterRenderState& state) noexcept;

// The uniform values of one draw besides the matrices, colour and light.
struct ScatterDrawValues {
    foundation::math::Vec4 wind_phase{};
    foundation::math::Vec4 wind_vec_bounds{};
    foundation::math::Vec4 wind_bend_fade{};
    foundation::math::Vec4 terrain_blend{};
    foundation::math::Vec4 terrain_contact{};
};

// A level draw: the wind of the batch (zeros but the level's y_max when the
// wind is off or has no amplitude), blend and contact.
ScatterDrawValues level_draw_values(const ScatterWindSettingsNative& wind, const TerrainBlendSettings& blend,
                                    const TerrainContactSettings& contact, float level_y_max, float instance_scale,
                                    float time_seconds);
// A cluster draw: no wind at all, blend and contact as for the levels.
ScatterDrawValues cluster_draw_values(const TerrainBlendSettings& blend, const TerrainContactSettings& contact);

}  // namespace qv::terrain::scatter
