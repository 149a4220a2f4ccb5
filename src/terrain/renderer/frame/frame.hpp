// One terrain frame: its context computed once (frame_context.hpp);
// heights and water, geometry, materials, uniforms, multisampling,
// pipelines and targets prepared in a fixed order; then the graph of the
// frame's passes (frame_passes.hpp) run through the graph scheduler. A
// frame that asks for AOV layers runs the same passes in their AOV forms.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/core/error.hpp"
#include "terrain/renderer/passes/frame_types.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// The per-pass identity bytes of a frame without cache options.
std::vector<std::uint8_t> forward_identity(std::uint32_t width, std::uint32_t height, std::uint32_t heights_width,
                                           std::uint32_t heights_height, float time_seconds);

// Renders one frame on the caller's thread; the first failing step's error
// ends it.
Result<TerrainFrameResult> render_internal(TerrainScene& scene, const TerrainFrameInputs& inputs);

// `count` frames of one view, each shifted by the next jitter and handed to
// `each` before the next one renders. The view's heights, geometry, probes
// and materials are prepared once, by its first frame; each frame makes its
// own uniforms, contract observation, capture and targets. The first
// failing frame's (or `each`'s) error ends it.
Result<void> render_view_frames(TerrainScene& scene, const TerrainFrameInputs& inputs, std::uint32_t count,
                                const std::function<std::array<float, 2>()>& next_jitter,
                                const std::function<Result<void>(const TerrainFrameResult&)>& each);

// The frame's output as tight RGBA8 rows, top row first (an rgba16float
// output is converted, clamped to [0, 1]).
Result<std::vector<std::uint8_t>> read_frame_rgba8(const TerrainScene& scene, const TerrainFrameResult& frame);

}  // namespace qv::terrain::renderer
