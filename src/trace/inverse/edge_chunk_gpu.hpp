// The GPU side of one batch of certified boundary events for the edge
// kernel: its event, parameter, audit and sum buffers and the bind groups
// that put them beside the scene's textures and state. The provenance
// preflight's single probe record is held the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "trace/inverse/grads.hpp"
#include "trace/inverse/pipeline.hpp"
#include "trace/inverse/scene_gpu.hpp"

namespace qv::path_tracing::inverse {

struct EdgeChunkBuffers {
    resources::TrackedBuffer events;  // "inv-certified-edge-events" (probe: "-probe-event")
    resources::TrackedBuffer params;  // "inv-certified-edge-params" (probe: "-probe-params")
    resources::TrackedBuffer audits;  // "inv-certified-edge-audit" (probe: "-probe-audit"), count x 528 bytes
    resources::TrackedBuffer sums;    // "inv-certified-edge-sum", three f32
};

// The four buffers of `count` records packed in `event_bytes` (64 bytes a
// record). A byte list of another length is refused.
Result<EdgeChunkBuffers> create_edge_chunk_buffers(const gpu::Device& device, std::span<const std::uint8_t> event_bytes,
                                                   std::uint64_t count, const InvParams& params, bool probe);

// Group 2 of the edge layout ("inv-g2-certified-edge" or its probe's
// "inv-g2-certified-edge-probe"): the scene's textures through default views
// made for the group alone, its terrain and curvature blocks, the state
// buffers and the chunk's three storage buffers.
Result<gpu::BindGroup> create_certified_edge_group2(const gpu::Device& device, const InversePipelines& pipelines,
                                                    const InverseSceneGpu& scene, const InverseBuffers& state,
                                                    const EdgeChunkBuffers& chunk, bool probe);

// Group 0 of one replay tile: the tile's last frame block, the scene
// lighting and the chunk's parameters ("inv-g0-certified-edge" or
// "inv-g0-certified-edge-probe").
Result<gpu::BindGroup> create_certified_edge_group0(const gpu::Device& device, const InversePipelines& pipelines,
                                                    const InverseSceneGpu& scene, std::uint32_t tile_last_frame,
                                                    const EdgeChunkBuffers& chunk, bool probe);

// The last frame of every checkpoint tile of `frames` frames in tiles of
// `tile` (0 counts as 1): b - 1 for b = K, 2K, ... below F, then F - 1.
std::vector<std::uint32_t> edge_tile_last_frames(std::uint32_t frames, std::uint32_t tile);

}  // namespace qv::path_tracing::inverse
