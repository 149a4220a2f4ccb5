// The water reflection pass's long-lived resources: its group layout and
// record, the reflection targets at their first size, sampler and fallback.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// Made once, when the scene is built.
Result<void> create_water_reflection_resources(TerrainScene& scene);

}  // namespace qv::terrain::renderer
