// The shadow pass's long-lived resources: the fully lit stand-in group, the
// cascaded shadow renderer at its first configuration, the caster's layout
// and depth pipeline.
#pragma once

#include "core/error.hpp"

namespace qv::terrain_renderer {

class TerrainScene;

// Made once, when the scene is built.
Result<void> create_shadow_resources(TerrainScene& scene);

}  // namespace qv::terrain_renderer
