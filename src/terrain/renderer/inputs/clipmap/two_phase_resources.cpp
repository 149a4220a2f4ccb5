#include "terrain/renderer/inputs/clipmap/two_phase_resources.hpp"

#include <string>
#include <utility>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"

namespace qv::terrain::renderer::two_phase {

Result<CullDrawResources> create_draw_resources(const gpu::Device& device, std::uint32_t capacity,
                                                std::string_view phase) {
    const std::string prefix = "terrain.hzb_cull." + std::string(phase);
    auto indirect = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{prefix + ".indirect", kDrawArgsBytes * capacity,
                                WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect | WGPUBufferUsage_CopyDst});
    if (!indirect) return unexpected(std::move(indirect).error());
    auto instances = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{prefix + ".instances", kDrawInstanceBytes * capacity,
                                WGPUBufferUsage_Storage | WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst});
    if (!instances) return unexpected(std::move(instances).error());
    auto header = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{prefix + ".header", kCullHeaderBytes,
                                WGPUBufferUsage_Storage | WGPUBufferUsage_Indirect | WGPUBufferUsage_CopySrc |
                                    WGPUBufferUsage_CopyDst});
    if (!header) return unexpected(std::move(header).error());
    return CullDrawResources{std::move(*indirect), std::move(*instances), std::move(*header), capacity};
}

Result<gpu::BindGroup> create_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                         const gpu::Buffer& params, const gpu::TextureView& hzb_view,
                                         const gpu::Buffer& input_header, const LodSelectionBuffers& lod_resources,
                                         const CullDrawResources& phase_resources,
                                         const gpu::Buffer& rejected_indices, const gpu::Buffer& keep_flags,
                                         std::string_view label) {
    return gpu::create_bind_group(device, label, layout,
                                  {gpu::buffer_entry(0, params), gpu::view_entry(1, hzb_view),
                                   gpu::buffer_entry(2, input_header), gpu::buffer_entry(3, *lod_resources.output_tiles),
                                   gpu::buffer_entry(4, *lod_resources.indirect_args),
                                   gpu::buffer_entry(5, *lod_resources.draw_instances),
                                   gpu::buffer_entry(6, phase_resources.indirect.buffer()),
                                   gpu::buffer_entry(7, phase_resources.instances.buffer()),
                                   gpu::buffer_entry(8, rejected_indices), gpu::buffer_entry(9, phase_resources.header.buffer()),
                                   gpu::buffer_entry(10, keep_flags)});
}

}  // namespace qv::terrain::renderer::two_phase
