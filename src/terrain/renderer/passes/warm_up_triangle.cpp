#include "terrain/renderer/passes/warm_up_triangle.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/scene/pipelines.hpp"

namespace qv::terrain::renderer {

void WarmUpTriangle::draw(gpu::RenderPass& pass) const {
    for (std::uint32_t slot = 0; slot < streams.size(); ++slot) pass.set_vertex_buffer(slot, streams[slot].buffer());
    pass.set_index_buffer(indices.buffer(), WGPUIndexFormat_Uint32);
    pass.draw_indexed(3, 1, 0, 0, 0);
}

Result<WarmUpTriangle> create_warm_up_triangle(const gpu::Device& device, const std::string& label_prefix) {
    std::vector<gpu::resources::TrackedBuffer> streams;
    for (const gpu::VertexBufferLayout& layout : clipmap_vertex_layout()) {
        const std::vector<std::uint8_t> zeros(layout.stride * 3, 0);
        QV_TRY_ASSIGN(stream, gpu::resources::tracked_create_buffer_init(
                                  device, {label_prefix + ".vertices", zeros, WGPUBufferUsage_Vertex}));
        streams.push_back(std::move(stream));
    }
    const std::array<std::uint32_t, 3> indices{0, 1, 2};
    QV_TRY_ASSIGN(index_buffer, gpu::resources::tracked_create_buffer_init(
                                    device, {label_prefix + ".indices", gpu::bytes_of(std::span<const std::uint32_t>(indices)),
                                             WGPUBufferUsage_Index}));
    return WarmUpTriangle{std::move(streams), std::move(index_buffer)};
}

}  // namespace qv::terrain::renderer
