// What every terrain frame prepares before its graph runs: lights, heights
// and water, geometry, probes, materials, the uniform buffer made from the
// frame context's block, the height-curve view and the sample count. The
// graph's "terrain.prepare" pass stands for this step's output.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/params/gpu/height_curve_texture.hpp"
#include "terrain/renderer/passes/frame_types.hpp"
#include "terrain/renderer/passes/frame_context.hpp"
#include "terrain/renderer/inputs/height_inputs.hpp"
#include "terrain/renderer/inputs/material_context.hpp"

namespace qv::terrain::renderer {

struct PreparedFrame {
    UploadedHeightInputs heights;
    PreparedMaterials materials;
    std::vector<std::uint8_t> uniform_bytes;
    std::shared_ptr<gpu::resources::TrackedBuffer> uniform_buffer;  // "terrain.uniform_buffer"
    std::optional<terrain::params::HeightCurveTexture> curve;  // the frame's own table, when uploaded
    gpu::TextureView curve_view;
    std::uint32_t requested_samples = 1;
    std::uint32_t effective_samples = 1;
};

// What does not change between the samples of one view: the light slot,
// heights and water, geometry, the probes and the materials. The first
// failing step's error ends it.
Result<PreparedFrame> prepare_frame_inputs(TerrainScene& scene, const TerrainFrameInputs& inputs);

// What each frame of a view prepares itself: the uniform block of its
// context with its buffer (and the block's shader-contract observation),
// the height curve, and the sample count (a warning under
// `msaa_log_target` when the request is lowered).
Result<void> prepare_frame_view(TerrainScene& scene, const TerrainFrameInputs& inputs, const FrameContext& ctx,
                                PreparedFrame& prepared, const char* msaa_log_target);

// Both, for a single frame.
Result<PreparedFrame> prepare_terrain_frame(TerrainScene& scene, const TerrainFrameInputs& inputs,
                                            const FrameContext& ctx, const char* msaa_log_target);

}  // namespace qv::terrain::renderer
