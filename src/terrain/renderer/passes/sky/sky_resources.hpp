// The sky pass's long-lived resources: its two compute kernels (the analytic
// sky and the VODUZA sky) and the aerial-perspective table's fill kernel
// with their layouts, the table's sampler, and the fallback textures.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::terrain_renderer {

class TerrainScene;

// Made once, when the scene is built.
Result<void> create_sky_resources(TerrainScene& scene);

}  // namespace qv::terrain_renderer
