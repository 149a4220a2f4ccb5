// One terrain frame: its context computed once (frame_context.hpp);
// heights and water, geometry, materials, uniforms, multisampling,
// pipelines and targets prepared in a fixed order; then the graph of the
// frame's passes (frame_passes.hpp) run through the graph scheduler. A
// frame that asks for AOV layers runs the same passes in their AOV forms.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "terrain_renderer/passes/frame_types.hpp"
#include "terrain_renderer/scene.hpp"

namespace qv::terrain_renderer {

// The per-pass identity bytes of a frame without cache options.
std::vector<std::uint8_t> forward_identity(std::uint32_t width, std::uint32_t height, std::uint32_t heights_width,
                                           std::uint32_t heights_height, float time_seconds);

// Renders one frame on the caller's thread; the first failing step's error
// ends it.
Result<TerrainFrameResult> render_internal(TerrainScene& scene, const TerrainFrameInputs& inputs);

// The frame's output as tight RGBA8 rows, top row first (an rgba16float
// output is converted, clamped to [0, 1]).
Result<std::vector<std::uint8_t>> read_frame_rgba8(const TerrainScene& scene, const TerrainFrameResult& frame);

}  // namespace qv::terrain_renderer
