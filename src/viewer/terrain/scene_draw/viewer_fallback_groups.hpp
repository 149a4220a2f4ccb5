// Groups 2 to 6 of the viewer's terrain draw, which has no environment
// light, shadows, atmosphere, water or material layers of its own.
#pragma once

#include "foundation/core/error.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "viewer/terrain/scene_draw/viewer_draw_state.hpp"

namespace qv::viewer::scene_draw {

// The groups over the scene's fallback textures and samplers, with blocks
// of their own that switch every contribution off: environment intensity
// 0, the construction's fog, water-reflection and material-layer records,
// the disabled probe grids, a zero virtual-texture block. Group 3 is the
// scene's fully lit stand-in for shadows, kept by the scene.
Result<ViewerFallbackGroups> create_viewer_fallback_groups(terrain_renderer::TerrainScene& scene);

}  // namespace qv::viewer::scene_draw
