// The scatter pass's instanced renderer for one sample, made with the scene.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::terrain_renderer {

class TerrainScene;

// Made once, when the scene is built; other sample counts are made by the
// pass (scatter_pass.hpp).
Result<void> create_scatter_resources(TerrainScene& scene);

}  // namespace qv::terrain_renderer
