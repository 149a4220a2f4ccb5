// The height AO and sun-visibility passes' long-lived resources: their
// kernels, uniform blocks, samplers and one-texel fallbacks.
#pragma once

#include "foundation/core/error.hpp"
#include "terrain/renderer/state/heightfield_state.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// Made once, when the scene is built, but for the kernels' pipelines.
Result<void> create_heightfield_resources(TerrainScene& scene);

// The kernel's pipeline, compiled under the scene's lock by the first call
// and kept; a refused compile is that call's error, tried again by the next.
Result<const gpu::ComputePipeline*> heightfield_pipeline(TerrainScene& scene, HeightfieldKernel& kernel);

}  // namespace qv::terrain::renderer
