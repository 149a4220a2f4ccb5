// The shadow pass's long-lived resources: the fully lit stand-in group, the
// cascaded shadow renderer at its first configuration, the caster's layout
// and its depth pipelines (made by the first frame that draws casters).
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// Made once, when the scene is built.
Result<void> create_shadow_resources(TerrainScene& scene);

// The depth pipeline that draws the mesh grid as the caster
// ("terrain.shadow_depth.pipeline"): made on the first frame that needs it,
// so scenes that draw only clipmaps never compile it.
Result<const gpu::RenderPipeline*> grid_shadow_depth_pipeline(TerrainScene& scene);

// The depth pipeline that draws clipmap geometry as the caster
// ("terrain.shadow_depth.clipmap.pipeline"): made on the first frame that
// needs it, so scenes that never draw a clipmap never compile it.
Result<const gpu::RenderPipeline*> clipmap_shadow_depth_pipeline(TerrainScene& scene);

}  // namespace qv::terrain::renderer
