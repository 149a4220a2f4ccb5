// The terrain draw of a capture frame: the forward shading into the colour
// target as every frame draws it, and a one-byte coverage mask beside it
// (255 where terrain covers a pixel, 0 elsewhere) that the capture reads back.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/draw/draw_source.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

// The coverage pipeline, made on first request. The caller holds
// `pipeline_mutex`.
Result<const gpu::RenderPipeline*> ridev_coverage_pipeline_locked(TerrainScene& scene);

// Records "terrain.render_pass" with the coverage pipeline: colour as
// encode_terrain_draw_pass draws it, attachments 1 to 4 absent and the
// coverage target as attachment 5, cleared to zero. Fails with "RIDEV
// capture requires a coverage render target" when the frame made none, and
// before recording anything when the pipeline cannot be made.
Result<std::uint32_t> encode_ridev_coverage_draw_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                      const RenderTargets& targets, const TerrainPassGroups& groups,
                                                      bool keep_color, const TerrainDrawSource& source);

}  // namespace qv::terrain::renderer
