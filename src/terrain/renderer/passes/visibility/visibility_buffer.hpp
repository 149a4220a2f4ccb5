// The scene's visibility buffer across a frame: made for the frame's size
// before drawing, counted after the shading passes, and read back once the
// frame is submitted, publishing what it counted for the diagnostics.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/frame_counters/visibility_stats.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// Makes sure the scene holds a visibility buffer of width x height (0
// counts as 1); one of that size is kept as it is. A new one replaces the
// old only when its textures, buffers, groups and shader were all made
// (the first refusal is returned and the old one stays); a device refusing
// the accounting pipeline is recorded as a "validation_error" degradation
// and the buffer is stored without it. `accounting_source` is the
// accounting shader's text.
Result<void> ensure_visibility_buffer(TerrainScene& scene, std::uint32_t width, std::uint32_t height);
Result<void> ensure_visibility_buffer(TerrainScene& scene, std::uint32_t width, std::uint32_t height,
                                      std::string_view accounting_source);

// Records the clearing of the identities, for a frame that shades forward
// and writes none: its counts then report no visible pixel, and picking
// has no completed visibility render to read. "terrain visibility buffer
// not initialized" without a buffer.
Result<void> clear_visibility_identities(TerrainScene& scene, const gpu::CommandEncoder& encoder);

// Records the counting of the buffer's pixels and the copy of the frame
// counters into the statistics, then the copy of the statistics into the
// readback buffer, and marks them staged. "terrain visibility buffer not
// initialized" without a buffer.
Result<void> stage_visibility_stats(TerrainScene& scene, const gpu::CommandEncoder& encoder);

// After the frame was submitted: reads the staged statistics back (waiting
// for the device), publishes them and returns them; without a buffer, or
// with nothing staged, publishes and returns zeros. Render errors "visibility
// stats callback dropped" and "visibility stats map failed: " + the
// device's text.
Result<terrain::frame_counters::VisibilityStats> finish_visibility_frame(TerrainScene& scene);

}  // namespace qv::terrain::renderer
