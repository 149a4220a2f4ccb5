// Where the viewer's scatter batches stand and how one frame draws them.
//
// Instance transforms (and HLOD cluster meshes) live in the terrain's grid
// space: x counts height-sample columns, z counts rows, y is the height in
// render units. The placement matrix M maps grid space into the render
// frame (world minus the render anchor), with columns (tx, 0, 0, 0),
// (0, 1, 0, 0), (0, 0, tz, 0), (ox, 0, oz, 1): tx and tz the world size of a
// sample step, (ox, oz) the terrain's origin in the render frame. An
// instance's mesh is placed as its HLOD cluster is, by M after the instance
// transform: its x and z are grid units (tx and tz wide), its y is render
// units, never scaled. The grid scale s = sqrt(|tx tz|) turns the wind's
// fade distances into render units.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "terrain/scatter/render_state.hpp"
#include "viewer/terrain/terrain_values.hpp"

namespace qv::viewer::terrain {

// The 32-byte terrain block of the instanced renderer: render-frame x and z
// to heightmap coordinates, and a raw height h to the render height
// (h - min_h) x z_scale. It is the first half of the renderer's terrain
// context record.
struct ScatterTerrainBlock {
    std::array<float, 4> world_to_uv_scale_bias{};  // 1/span x, 1/span z, -ox/span x, -oz/span z
    std::array<float, 4> height_to_world{};         // z_scale, -min_h x z_scale, 0, 0
    bool operator==(const ScatterTerrainBlock&) const = default;
};
static_assert(sizeof(ScatterTerrainBlock) == 32);

struct ScatterPlacement {
    foundation::math::Mat4 grid_to_render{};  // M
    float grid_scale = 1.0f;      // s
    foundation::math::Vec3 mesh_scale{1.0f, 1.0f, 1.0f};  // (tx, 1, tz): M's own scale
    ScatterTerrainBlock terrain_block;
};

// The placement of the loaded terrain seen from a render frame anchored at
// `anchor`. A terrain of width or height 0 divides its span by 1 instead.
ScatterPlacement scatter_placement(const TerrainValues& terrain, const foundation::math::DVec3& anchor);

// The camera and light of one scatter frame, in the form the instanced
// draws take: view and projection of the frame, M with its mesh scale and s,
// the camera in grid space, the direction towards the terrain's sun and its
// intensity, and the scene's running time (the draws derive the wind phases
// from it).
qv::terrain::scatter::ScatterRenderState scatter_frame_state(const TerrainValues& terrain, const ScatterPlacement& placement,
                                                        const foundation::math::Mat4& view, const foundation::math::Mat4& projection,
                                                        const foundation::math::Vec3& camera_render, float time_seconds);

}  // namespace qv::viewer::terrain
