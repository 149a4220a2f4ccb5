// The height AO and sun-visibility passes' long-lived resources: their
// kernels, uniform blocks, samplers and one-texel fallbacks.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::terrain_renderer {

class TerrainScene;

// Made once, when the scene is built.
Result<void> create_heightfield_resources(TerrainScene& scene);

}  // namespace qv::terrain_renderer
