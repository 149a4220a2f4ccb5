// The host half of the interactive viewer's draw of a terrain through the
// scene: the check of the terrain's numbers, the orbit camera around it and
// the blocks the terrain program reads (terrain uniforms, shading, overlay).
//
// The program builds its grid from the vertex index in a Z-up world: x along
// the DEM's columns, y along its rows, z the height about the middle of the
// height range times the vertical exaggeration. The orbit is Y-up, as the
// viewer's own terrain scene is (columns along +X, rows along +Z), so the
// view carries the change of axes and the same orbit shows the same picture
// in both.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "terrain/params/terrain_uniforms.hpp"
#include "terrain/renderer/scene_draw.hpp"
#include "viewer/terrain/scene_draw/viewer_terrain_values.hpp"

namespace qv::viewer::terrain::scene_draw {

// Refuses what would give no defined picture (InvalidArgument): an empty
// DEM, a number that is not finite, a maximum height below the minimum, a
// radius at or below 0.1 (the far plane, ten radii away, must lie beyond
// the near plane at 1), a field of view outside (0, 180) degrees.
Result<void> check_viewer_terrain_values(const ViewerTerrainValues& values);

// The grid the program draws: the DEM's larger side, between 2 and 2048.
inline constexpr std::uint32_t kViewerTerrainMaxGridSide = 2048;
std::uint32_t viewer_terrain_grid_side(const ViewerTerrainValues& values) noexcept;
// Six vertices for each of the grid's (side - 1)^2 quads.
std::uint32_t viewer_terrain_vertex_count(const ViewerTerrainValues& values) noexcept;

struct ViewerTerrainCamera {
    foundation::math::Mat4 view;  // the program's world to view
    foundation::math::Mat4 proj;  // depth 0 at near (1) and 1 at far (ten radii)
    // In the orbit's Y-up frame: the eye around the target (0, c, 0), c the
    // middle of the height range; the look-at's up, (0, 1, 0), or (0, 0, -1)
    // when the view looks within 2.6 degrees of straight up or down.
    foundation::math::Vec3 eye{};
    foundation::math::Vec3 up{};
};
ViewerTerrainCamera viewer_terrain_camera(const ViewerTerrainValues& values, std::uint32_t width,
                                          std::uint32_t height) noexcept;

// The terrain uniforms: the camera, the sun (towards it, in the program's
// world; intensity 1), both horizontal spans max(width, height) / 256,
// `z_scale`, no overview blend, the mesh mode with the grid side, near 1 and
// far ten radii.
qv::terrain::params::TerrainUniforms viewer_terrain_uniforms(const ViewerTerrainValues& values,
                                                        const ViewerTerrainCamera& camera, float z_scale) noexcept;

// The shading block of default settings with the DEM's height range as the
// clamp range, so that heights stand as they are.
qv::terrain::renderer::ShadingBlock viewer_terrain_shading_block(const ViewerTerrainValues& values);

// No overlay, debug view or colour-map albedo (strengths 0, material
// albedo), gamma 1, hue variation 0.08, no detail or no-data cut.
qv::terrain::renderer::OverlayBlock viewer_terrain_overlay_block();

}  // namespace qv::viewer::terrain::scene_draw
