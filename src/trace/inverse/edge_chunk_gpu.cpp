/*
 * Turns certified boundary events into GPU batches the edge kernel can run over, and records the
 * compute passes that run them. Each batch starts as packed host records, becomes four buffers,
 * and then gets one group 2 plus one group 0 for each replay tile. The provenance probe takes the
 * same path with a single hand-made record, told apart by a flag in its parameter block. The probe
 * has to be built, run and read back first, because its audit bytes are what prepare_edge_work
 * certifies the real events against. Errors from any step are passed straight up, and whatever was
 * built before them is released with its owner.
 */
#include "trace/inverse/edge_chunk_gpu.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "foundation/memory/ledger.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "trace/inverse/edge_chunks.hpp"

namespace qv::trace::inverse {

namespace {

// CopySrc is what lets validate_edge_work copy the audits and sums back after the pass; a buffer
// with Storage usage alone cannot be the source of a copy in WebGPU.
constexpr WGPUBufferUsage kEdgeReadWriteUsage =
    WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;

}  // namespace

Result<EdgeChunkBuffers> create_edge_chunk_buffers(const gpu::Device& device, std::span<const std::uint8_t> event_bytes,
                                                   std::uint64_t count, const InvParams& params, bool probe) {
    // The division test runs before the product, so count * kEdgeEventBytes cannot wrap and pass
    // the size test by accident. Bounding by the 528-byte audit also covers the smaller 64-byte
    // event and the audit buffer size computed below. For example, 3 records need exactly 192
    // event bytes and get 1584 audit bytes.
    if (count == 0 || count > std::numeric_limits<std::uint64_t>::max() / kEdgeAuditBytes ||
        event_bytes.size() != count * kEdgeEventBytes)
        return unexpected(Error::render("inverse edge chunk records do not match their count"));
    // The records are supplied at creation, so this buffer needs no copy usage.
    auto events = gpu::resources::tracked_create_buffer_init(
        device, {probe ? "inv-certified-edge-probe-event" : "inv-certified-edge-events", event_bytes,
                 WGPUBufferUsage_Storage});
    QV_TRY(events);
    auto params_buffer = gpu::resources::tracked_create_buffer_init(
        device, {probe ? "inv-certified-edge-probe-params" : "inv-certified-edge-params", gpu::bytes_of(params),
                 WGPUBufferUsage_Uniform});
    QV_TRY(params_buffer);
    auto audits = gpu::resources::tracked_create_buffer(
        device, {probe ? "inv-certified-edge-probe-audit" : "inv-certified-edge-audit", count * kEdgeAuditBytes,
                 kEdgeReadWriteUsage});
    QV_TRY(audits);
    // Twelve bytes are three f32 sums for the whole chunk, whatever its count; edge_validate.cpp
    // reads back the same size.
    auto sums = gpu::resources::tracked_create_buffer(device, {"inv-certified-edge-sum", 12, kEdgeReadWriteUsage});
    QV_TRY(sums);
    return EdgeChunkBuffers{std::move(*events), std::move(*params_buffer), std::move(*audits), std::move(*sums)};
}

// The binding numbers have gaps and must match bgl2_certified_edge exactly, since WebGPU refuses a
// group whose entries differ from its layout. Bindings 13 to 15 are the chunk's own; the others
// come from the scene and the state, so two chunks differ only in those three.
Result<gpu::BindGroup> create_certified_edge_group2(const gpu::Device& device, const InversePipelines& pipelines,
                                                    const InverseSceneGpu& scene, const InverseBuffers& state,
                                                    const EdgeChunkBuffers& chunk, bool probe) {
    const trace::hybrid::TerrainPtScene& t = scene.terrain();
    // Views for this group only; the group keeps what it binds alive.
    const gpu::TextureView height_view = gpu::whole_view(t.pyramid().height_texture().texture());
    const gpu::TextureView minmax_view = gpu::whole_view(t.pyramid().minmax_texture().texture());
    const gpu::TextureView env_view = gpu::whole_view(t.env_texture().texture());
    const gpu::TextureView albedo_view = gpu::whole_view(t.albedo_texture().texture());
    const auto& b = scene.buffers();
    return gpu::create_bind_group(
        device, probe ? "inv-g2-certified-edge-probe" : "inv-g2-certified-edge", pipelines.layouts().bgl2_certified_edge,
        {gpu::view_entry(1, height_view), gpu::view_entry(2, minmax_view), gpu::buffer_entry(3, b.terrain_ubo.buffer()),
         gpu::view_entry(6, env_view), gpu::buffer_entry(10, b.curvature_ubo.buffer()),
         gpu::buffer_entry(11, state.v4_buf.buffer()), gpu::buffer_entry(12, state.u32_buf.buffer()),
         gpu::buffer_entry(13, chunk.events.buffer()), gpu::buffer_entry(14, chunk.audits.buffer()),
         gpu::buffer_entry(15, chunk.sums.buffer()), gpu::view_entry(16, albedo_view)});
}

Result<gpu::BindGroup> create_certified_edge_group0(const gpu::Device& device, const InversePipelines& pipelines,
                                                    const InverseSceneGpu& scene, std::uint32_t tile_last_frame,
                                                    const EdgeChunkBuffers& chunk, bool probe) {
    const auto& b = scene.buffers();
    // The frame comes from the settings while the blocks belong to the scene, so a settings frame
    // count larger than the scene's is refused here before the index is used.
    if (tile_last_frame >= b.frame_ubos.size())
        return unexpected(Error::render("inverse edge tile frame is outside the replay"));
    return gpu::create_bind_group(device, probe ? "inv-g0-certified-edge-probe" : "inv-g0-certified-edge",
                                  pipelines.layouts().bgl0,
                                  {gpu::buffer_entry(0, b.frame_ubos[tile_last_frame].buffer()),
                                   gpu::buffer_entry(1, b.lighting_ubo.buffer()),
                                   gpu::buffer_entry(2, chunk.params.buffer())});
}

// Runs strictly in sequence, as each step consumes the one before: probe bytes give the
// provenance, the provenance and the draw give the events, and the events give the chunks. A slice
// with no certified events still succeeds, with an empty chunk list.
Result<EdgeWork> prepare_edge_work(const gpu::Device& device, const InversePipelines& pipelines,
                                   const InverseSceneGpu& scene, const InverseBuffers& state, const EdgeDraw& draw,
                                   std::span<const std::uint8_t> probe_audit, const EdgeSceneInput& input,
                                   const EdgeChunkSettings& settings) {
    auto expected = edge_provenance_from_probe(probe_audit);
    QV_TRY(expected);
    auto certified = certify_edge_draw(draw, *expected, input);
    QV_TRY(certified);
    auto chunks = build_edge_chunks(device, pipelines, scene, state, certified->projected, settings);
    QV_TRY(chunks);
    EdgeWork work;
    work.replicate = draw.replicate;
    work.expected = *expected;
    // Moved only after build_edge_chunks has read the list. The chunks refer to it by index range
    // and hold no pointers into it, so the move leaves them valid; reordering or trimming the list
    // afterwards would pair audits with the wrong events.
    work.projected = std::move(certified->projected);
    work.chunks = std::move(*chunks);
    return work;
}

// The x * y grid covers at least every record and may overshoot: 257 records give 2 x 1 groups,
// and 16776961 records need 65536 groups but get 65535 x 2. The exact count therefore travels
// separately in ctrl[2]. Zero records give 0 x 0.
EdgeDispatchGrid edge_dispatch_grid(std::uint64_t records) {
    const std::uint64_t groups = (records + 255) / 256;
    const std::uint64_t x = std::min<std::uint64_t>(groups, 65535);
    const std::uint64_t y = (groups + 65534) / 65535;
    return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(std::min<std::uint64_t>(y, 0xFFFFFFFFull))};
}

// Probe and event chunks go through the same pipeline, so the chunk's own parameter block decides
// which one runs. Between tiles only group 0 changes. A tile index past the end makes at() throw
// std::out_of_range.
void record_edge_chunk_pass(const gpu::CommandEncoder& encoder, const InversePipelines& pipelines,
                            const InverseSceneGpu& scene, const EdgeChunk& chunk, std::size_t tile,
                            std::string_view label) {
    const EdgeDispatchGrid grid = edge_dispatch_grid(chunk.count);
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, label);
    pass.set_pipeline(pipelines.pipeline(InversePipeline::CertifiedEdge));
    pass.set_bind_group(0, chunk.tile_groups.at(tile));
    pass.set_bind_group(1, scene.groups().g1);
    pass.set_bind_group(2, chunk.group2);
    pass.set_bind_group(3, scene.groups().g3_edge);
    // With no records the pass is still begun and bound but dispatches nothing.
    if (grid.x != 0) pass.dispatch(grid.x, grid.y, 1);
}

// The result holds one entry per tile, in order, and its positions are the tile indices used by
// record_edge_chunk_pass. Ten frames in tiles of 4 give 3, 7, 9; eight frames give 3, 7, because b
// = 8 is not below 8 and the final push supplies the last tile.
std::vector<std::uint32_t> edge_tile_last_frames(std::uint32_t frames, std::uint32_t tile) {
    // The 64-bit counters keep b += k from wrapping back below f when the frame count is near the
    // u32 limit, which would loop without end.
    const std::uint64_t k = std::max<std::uint32_t>(tile, 1u);
    const std::uint64_t f = std::max<std::uint32_t>(frames, 1u);
    std::vector<std::uint32_t> ends;
    for (std::uint64_t b = k; b < f; b += k) ends.push_back(static_cast<std::uint32_t>(b - 1));
    ends.push_back(static_cast<std::uint32_t>(f - 1));
    return ends;
}

namespace {

// Starts from the evaluation's block and replaces three places. ctrl[0] is assigned and not
// merged, so a flag set in the base block is lost unless it is rebuilt here from the settings.
InvParams edge_chunk_params(const EdgeChunkSettings& settings, std::uint32_t count, bool probe) {
    InvParams params = settings.base;
    params.ctrl[0] = (settings.spatial_reuse ? kInvFlagSpatial : 0u) | kInvFlagEdge |
                     (settings.score_correction ? kInvFlagScore : 0u) | (probe ? kInvFlagEdgeProbe : 0u);
    params.ctrl[2] = count;
    // This is the same expression as replicate_reciprocal in finish_edge_chunk. Change both
    // together, since the host validates with that value what the kernel computed with this one.
    // Four replicates give 0.25, and 0 counts as 1.
    params.rsv0 = {1.0f / static_cast<float>(std::max<std::uint64_t>(settings.replicates, 1)), 0.0f, 0.0f, 0.0f};
    return params;
}

// Takes over the buffers and adds what depends on them. The chunk is built first and its groups
// are made from chunk.buffers, because the parameter has been moved from by then.
Result<EdgeChunk> finish_edge_chunk(const gpu::Device& device, const InversePipelines& pipelines,
                                    const InverseSceneGpu& scene, const InverseBuffers& state,
                                    EdgeChunkBuffers buffers, std::uint64_t first, std::uint64_t count,
                                    const EdgeChunkSettings& settings, bool probe) {
    // Widened before multiplying so that frames times samples cannot wrap in 32 bits. Eight frames
    // of 4 samples give a reciprocal of 1/32; a zero in either place counts as 1 and keeps the
    // division finite.
    const std::uint64_t frame_samples =
        static_cast<std::uint64_t>(std::max(settings.frames, 1u)) * std::max(settings.spp, 1u);
    // The values are positional and must follow the member order of EdgeChunk; the three
    // reciprocals in a row are all floats, so a swap would still compile.
    EdgeChunk chunk{{},
                    std::move(buffers),
                    {},
                    first,
                    first + count,
                    static_cast<std::uint32_t>(count),
                    0.15f,
                    1.0f / static_cast<float>(std::max<std::uint64_t>(settings.replicates, 1)),
                    1.0f / static_cast<float>(frame_samples),
                    1.0f / static_cast<float>(std::max<std::uint64_t>(scene.pixel_count(), 1))};
    auto group2 = create_certified_edge_group2(device, pipelines, scene, state, chunk.buffers, probe);
    QV_TRY(group2);
    chunk.group2 = std::move(*group2);
    for (std::uint32_t end : edge_tile_last_frames(settings.frames, settings.tile)) {
        auto group0 = create_certified_edge_group0(device, pipelines, scene, end, chunk.buffers, probe);
        QV_TRY(group0);
        chunk.tile_groups.push_back(std::move(*group0));
    }
    return chunk;
}

}  // namespace

Result<EdgeChunk> build_edge_probe(const gpu::Device& device, const InversePipelines& pipelines,
                                   const InverseSceneGpu& scene, const InverseBuffers& state, std::uint32_t pixel,
                                   std::uint32_t frame, std::uint32_t sample, const EdgeChunkSettings& settings) {
    // Sixteen u32 words are the 64 bytes of one event record, which is what makes the memcpy below
    // exact.
    std::array<std::uint32_t, 16> record{};
    record[0] = pixel;
    record[1] = frame;
    record[2] = sample;
    record[3] = 1u;
    // Declared outside the block so the buffers outlive the host bytes and their booking, both of
    // which end at the closing brace. The error is only a starting value and is overwritten by the
    // create call.
    Result<EdgeChunkBuffers> buffers = unexpected(Error::render("inverse edge probe was not made"));
    {
        auto booking = ::qv::foundation::memory::tracked_host_allocation(kEdgeEventBytes, "inverse-event-upload-bytes");
        QV_TRY(booking);
        std::array<std::uint8_t, kEdgeEventBytes> bytes{};
        std::memcpy(bytes.data(), record.data(), kEdgeEventBytes);
        buffers = create_edge_chunk_buffers(device, bytes, 1, edge_chunk_params(settings, 1, true), true);
    }
    QV_TRY(buffers);
    return finish_edge_chunk(device, pipelines, scene, state, std::move(*buffers), 0, 1, settings, true);
}

Result<std::vector<EdgeChunk>> build_edge_chunks(const gpu::Device& device, const InversePipelines& pipelines,
                                                 const InverseSceneGpu& scene, const InverseBuffers& state,
                                                 const geometry_cert::TrackedVec<geometry_cert::ProjectedEvent>& events,
                                                 const EdgeChunkSettings& settings) {
    std::vector<EdgeChunk> chunks;
    // Returns before the capacity is asked for, so an evaluation without events succeeds even when
    // the binding limit would be refused.
    if (events.empty()) return chunks;
    auto capacity = edge_chunk_capacity(settings.binding_limit);
    QV_TRY(capacity);
    // A chunk's count travels in a u32 parameter lane.
    auto ranges = edge_chunk_ranges(events.size(), std::min<std::uint64_t>(*capacity, 0xFFFFFFFFull));
    QV_TRY(ranges);
    chunks.reserve(ranges->size());
    for (const EdgeChunkRange& range : *ranges) {
        const std::uint64_t n = range.end - range.first;
        Result<EdgeChunkBuffers> buffers = unexpected(Error::render("inverse edge chunk was not made"));
        {
            auto booking = ::qv::foundation::memory::tracked_host_allocation(kEdgeEventBytes * n, "inverse-event-upload-bytes");
            QV_TRY(booking);
            std::vector<std::uint8_t> bytes(kEdgeEventBytes * n);
            for (std::uint64_t i = 0; i < n; ++i) {
                // Record i of the chunk is event first + i of the list. validate_edge_work relies
                // on this when it pairs the audits with the subspan at the same offset.
                const geometry_cert::ProjectedEvent event = events[range.first + i];
                std::memcpy(bytes.data() + kEdgeEventBytes * i, event.gpu_record.data(), kEdgeEventBytes);
            }
            buffers = create_edge_chunk_buffers(device, bytes, n,
                                                edge_chunk_params(settings, static_cast<std::uint32_t>(n), false), false);
        }
        QV_TRY(buffers);
        auto chunk = finish_edge_chunk(device, pipelines, scene, state, std::move(*buffers), range.first, n, settings,
                                       false);
        QV_TRY(chunk);
        chunks.push_back(std::move(*chunk));
    }
    return chunks;
}

}  // namespace qv::trace::inverse
