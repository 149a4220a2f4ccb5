// The probe steps' long-lived resources: the disabled grids, the record
// buffer, the reflection-probe sampler and fallback array.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// Made once, when the scene is built.
Result<void> create_probe_resources(TerrainScene& scene);

}  // namespace qv::terrain::renderer
