#include "trace/inverse/edge_chunk_gpu.hpp"

#include <algorithm>
#include <limits>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "trace/inverse/edge_chunks.hpp"

namespace qv::path_tracing::inverse {

namespace {

constexpr WGPUBufferUsage kEdgeReadWriteUsage =
    WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;

}  // namespace

Result<EdgeChunkBuffers> create_edge_chunk_buffers(const gpu::Device& device, std::span<const std::uint8_t> event_bytes,
                                                   std::uint64_t count, const InvParams& params, bool probe) {
    if (count == 0 || count > std::numeric_limits<std::uint64_t>::max() / kEdgeAuditBytes ||
        event_bytes.size() != count * kEdgeEventBytes)
        return unexpected(Error::render("inverse edge chunk records do not match their count"));
    auto events = resources::tracked_create_buffer_init(
        device, {probe ? "inv-certified-edge-probe-event" : "inv-certified-edge-events", event_bytes,
                 WGPUBufferUsage_Storage});
    QV_TRY(events);
    auto params_buffer = resources::tracked_create_buffer_init(
        device, {probe ? "inv-certified-edge-probe-params" : "inv-certified-edge-params", gpu::bytes_of(params),
                 WGPUBufferUsage_Uniform});
    QV_TRY(params_buffer);
    auto audits = resources::tracked_create_buffer(
        device, {probe ? "inv-certified-edge-probe-audit" : "inv-certified-edge-audit", count * kEdgeAuditBytes,
                 kEdgeReadWriteUsage});
    QV_TRY(audits);
    auto sums = resources::tracked_create_buffer(device, {"inv-certified-edge-sum", 12, kEdgeReadWriteUsage});
    QV_TRY(sums);
    return EdgeChunkBuffers{std::move(*events), std::move(*params_buffer), std::move(*audits), std::move(*sums)};
}

Result<gpu::BindGroup> create_certified_edge_group2(const gpu::Device& device, const InversePipelines& pipelines,
                                                    const InverseSceneGpu& scene, const InverseBuffers& state,
                                                    const EdgeChunkBuffers& chunk, bool probe) {
    const hybrid::TerrainPtScene& t = scene.terrain();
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
    if (tile_last_frame >= b.frame_ubos.size())
        return unexpected(Error::render("inverse edge tile frame is outside the replay"));
    return gpu::create_bind_group(device, probe ? "inv-g0-certified-edge-probe" : "inv-g0-certified-edge",
                                  pipelines.layouts().bgl0,
                                  {gpu::buffer_entry(0, b.frame_ubos[tile_last_frame].buffer()),
                                   gpu::buffer_entry(1, b.lighting_ubo.buffer()),
                                   gpu::buffer_entry(2, chunk.params.buffer())});
}

std::vector<std::uint32_t> edge_tile_last_frames(std::uint32_t frames, std::uint32_t tile) {
    const std::uint64_t k = std::max<std::uint32_t>(tile, 1u);
    const std::uint64_t f = std::max<std::uint32_t>(frames, 1u);
    std::vector<std::uint32_t> ends;
    for (std::uint64_t b = k; b < f; b += k) ends.push_back(static_cast<std::uint32_t>(b - 1));
    ends.push_back(static_cast<std::uint32_t>(f - 1));
    return ends;
}

}  // namespace qv::path_tracing::inverse
