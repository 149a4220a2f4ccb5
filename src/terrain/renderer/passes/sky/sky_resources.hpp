// The sky pass's long-lived resources: its two compute kernels (the analytic
// sky and the VODUZA sky) and the aerial-perspective table's fill kernel
// with their layouts, the table's sampler, and the fallback textures.
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/params/sky_settings.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// The layouts, the sampler and the fallbacks, made once, when the scene is
// built. The kernels are not: compiling them is most of what building a
// scene costs, and a frame dispatches one sky kernel or none.
Result<void> create_sky_resources(TerrainScene& scene);

// Each kernel, compiled by its first call and kept for the scene's life; a
// refused compile is that call's Render error and is tried again by the next.
// The analytic kernel is compiled for one model at a time (any but VODUZA,
// which is refused).
Result<const gpu::ComputePipeline*> sky_kernel(TerrainScene& scene, terrain::params::SkyModelNative model);
Result<const gpu::ComputePipeline*> voduza_sky_kernel(TerrainScene& scene);
Result<const gpu::ComputePipeline*> aerial_table_kernel(TerrainScene& scene);

}  // namespace qv::terrain::renderer
