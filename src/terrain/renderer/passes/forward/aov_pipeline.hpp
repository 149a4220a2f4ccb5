// The AOV variant of the terrain pipeline: the whole terrain program
// (including the AOV entry the beauty pipelines cut out) writing the beauty
// and the requested layers from one forward pass, cached on the scene by
// its sample count, layer mask, source-id flag and clipmap flag.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/scene/aov_targets.hpp"
#include "terrain/renderer/state/aov_pipeline_state.hpp"
#include "terrain/renderer/scene/pipelines.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// "terrain_pbr_pom.aov.pipeline" ("terrain_pbr_pom.aov.clipmap.pipeline"
// with the clipmap flag) over the seven terrain groups: fragment entry
// "fs_aov_main"; colour slot 0 the beauty in `color_format`, slots 1 to 3
// the Rgba16Float layers of the mask (empty slots for the others), slot 4
// the R32Uint source id with the flag. A pipeline the device refuses is
// recorded as a "validation_error" degradation and returned as the error.
Result<gpu::RenderPipeline> create_aov_render_pipeline(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                       WGPUTextureFormat color_format, const AovPipelineKey& key);

// Rebuilds the scene's AOV pipeline when none is cached or its key differs;
// a failed build keeps the cache as it was.
Result<void> ensure_aov_pipeline_sample_count(TerrainScene& scene, const AovPipelineKey& key);

}  // namespace qv::terrain::renderer
