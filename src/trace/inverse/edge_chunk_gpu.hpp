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
#include "trace/geometry_cert/edge_projection.hpp"
#include "trace/inverse/edge_certify.hpp"
#include "trace/inverse/grads.hpp"
#include "trace/inverse/pipeline.hpp"
#include "trace/inverse/scene_gpu.hpp"

namespace qv::trace::inverse {

struct EdgeChunkBuffers {
    gpu::resources::TrackedBuffer events;  // "inv-certified-edge-events" (probe: "-probe-event")
    gpu::resources::TrackedBuffer params;  // "inv-certified-edge-params" (probe: "-probe-params")
    gpu::resources::TrackedBuffer audits;  // "inv-certified-edge-audit" (probe: "-probe-audit"), count x 528 bytes
    gpu::resources::TrackedBuffer sums;    // "inv-certified-edge-sum", three f32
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

// One uploaded batch of projected events with the groups of every replay
// tile and the loss constants the validation re-derives the jump with.
struct EdgeChunk {
    std::vector<gpu::BindGroup> tile_groups;  // "inv-g0-certified-edge", one per checkpoint tile
    EdgeChunkBuffers buffers;
    gpu::BindGroup group2;                    // "inv-g2-certified-edge"
    std::uint64_t first = 0, end = 0;         // range in the projected-event list
    std::uint32_t count = 0;
    float structure_weight = 0.15f;
    float replicate_reciprocal = 0.0f;        // 1 / R
    float sample_reciprocal = 0.0f;           // 1 / (F S)
    float pixel_reciprocal = 0.0f;            // 1 / max(pixels, 1)
};

// What the chunks take over from the evaluation's parameter block.
struct EdgeChunkSettings {
    InvParams base{};                 // the evaluation's block
    bool spatial_reuse = false;
    bool score_correction = false;
    std::uint64_t replicates = 1;
    std::uint64_t binding_limit = 0;  // the device's max_storage_buffer_binding_size
    std::uint32_t frames = 1, tile = 1, spp = 1;
};

// The chunks of the projected events in order (none for no events). Each
// chunk's host copy of its records is booked ("inverse-event-upload-bytes")
// only while it is uploaded.
Result<std::vector<EdgeChunk>> build_edge_chunks(const gpu::Device& device, const InversePipelines& pipelines,
                                                 const InverseSceneGpu& scene, const InverseBuffers& state,
                                                 const geometry_cert::TrackedVec<geometry_cert::ProjectedEvent>& events,
                                                 const EdgeChunkSettings& settings);

// The provenance preflight's single probe record (pixel, frame, sample, 1;
// everything else zero) as a chunk of one: its parameters add the probe
// flag to the edge flags, so the kernel reports its inputs and stops.
Result<EdgeChunk> build_edge_probe(const gpu::Device& device, const InversePipelines& pipelines,
                                   const InverseSceneGpu& scene, const InverseBuffers& state, std::uint32_t pixel,
                                   std::uint32_t frame, std::uint32_t sample, const EdgeChunkSettings& settings);

// What the edge term hands the replay and the validation.
struct EdgeWork {
    std::uint64_t replicate = 0;
    geometry_cert::EdgeProvenance expected{};
    geometry_cert::TrackedVec<geometry_cert::ProjectedEvent> projected{"inverse-cert-projected-events"};
    std::vector<EdgeChunk> chunks;  // none when nothing was certified
};

// From the preflight's read-back probe audit to the chunks: the expected
// provenance, the certified and projected events, their uploads.
Result<EdgeWork> prepare_edge_work(const gpu::Device& device, const InversePipelines& pipelines,
                                   const InverseSceneGpu& scene, const InverseBuffers& state, const EdgeDraw& draw,
                                   std::span<const std::uint8_t> probe_audit, const EdgeSceneInput& input,
                                   const EdgeChunkSettings& settings);

// The one-dimensional grid over `records` invocations: g = ceil(n / 256)
// workgroups as x = min(g, 65535), y = ceil(g / 65535), folded back by the
// kernel as gid.y x 16776960 + gid.x.
struct EdgeDispatchGrid {
    std::uint32_t x = 0, y = 0;
};
EdgeDispatchGrid edge_dispatch_grid(std::uint64_t records);

// One compute pass `label` of the edge kernel over the chunk's records with
// the groups of replay tile `tile` (an index into `tile_groups`, which must
// exist).
void record_edge_chunk_pass(const gpu::CommandEncoder& encoder, const InversePipelines& pipelines,
                            const InverseSceneGpu& scene, const EdgeChunk& chunk, std::size_t tile,
                            std::string_view label);

// The last frame of every checkpoint tile of `frames` frames in tiles of
// `tile` (0 counts as 1): b - 1 for b = K, 2K, ... below F, then F - 1.
std::vector<std::uint32_t> edge_tile_last_frames(std::uint32_t frames, std::uint32_t tile);

}  // namespace qv::trace::inverse
