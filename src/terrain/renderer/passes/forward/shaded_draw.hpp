// The forward pass's terrain draws once the draw path is chosen: the
// forward-shaded pass, the mesh grid's deferred shading (surface_deferred.hpp)
// where it can serve the frame, or the two visibility-buffer passes. Single-sample
// clipmap frames also count their pixels and shading work in the
// visibility buffer, whichever way they shade, and leave that count staged
// for the frame to read back after submission.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/draw/draw_source.hpp"
#include "terrain/renderer/passes/forward/draw_path.hpp"
#include "terrain/renderer/passes/frame_run.hpp"

namespace qv::terrain::renderer {

// Whether the frame counts its pixels and shading work: a single-sample
// clipmap frame. Only such a frame's program keeps the shading counters.
bool frame_counts_shading(const TerrainScene& scene, const RenderTargets& targets);

// Draws the frame's terrain as `path` says, from `source`, over the sky
// when `keep_color`; returns the draw-call count. The frame counters are
// cleared first; the statistics are staged (and the frame's flag set) on a
// single-sample clipmap frame outside a scripted descent.
Result<std::uint32_t> draw_terrain_shaded(FrameRun& frame, const gpu::CommandEncoder& encoder,
                                          const TerrainPassGroups& groups, const TerrainProgramFeatures& features,
                                          const TerrainDrawPath& path, const TerrainDrawSource& source,
                                          bool keep_color);

}  // namespace qv::terrain::renderer
