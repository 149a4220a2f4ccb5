#include "ibl/gpu_objects.hpp"

#include <vector>

#include "gpu/wgpu_strings.hpp"

namespace qv::ibl::detail {

resources::TrackedTexture create_rgba16f_texture(const gpu::Device& device, std::string_view label,
                                                 std::uint32_t width, std::uint32_t height, std::uint32_t layers,
                                                 std::uint32_t mip_levels, WGPUTextureUsage usage,
                                                 std::source_location location) {
    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.size = {width, height, layers};
    descriptor.mipLevelCount = mip_levels;
    descriptor.sampleCount = 1;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.format = WGPUTextureFormat_RGBA16Float;
    descriptor.usage = usage;
    return resources::tracked_create_texture(device, descriptor, location);
}

gpu::TextureView create_view(const resources::TrackedTexture& texture, std::string_view label,
                             WGPUTextureViewDimension dimension, std::uint32_t base_mip, std::uint32_t mip_count,
                             std::uint32_t layers) {
    WGPUTextureViewDescriptor descriptor = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.format = WGPUTextureFormat_RGBA16Float;
    descriptor.dimension = dimension;
    descriptor.baseMipLevel = base_mip;
    descriptor.mipLevelCount = mip_count;
    descriptor.baseArrayLayer = 0;
    descriptor.arrayLayerCount = layers;
    descriptor.aspect = WGPUTextureAspect_All;
    return gpu::TextureView(gpu::loaded_api().wgpuTextureCreateView(texture.texture().get(), &descriptor));
}

WGPUBindGroupEntry buffer_binding(std::uint32_t binding, const gpu::Buffer& buffer) {
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = binding;
    entry.buffer = buffer.get();
    entry.offset = 0;
    entry.size = WGPU_WHOLE_SIZE;
    return entry;
}

WGPUBindGroupEntry view_binding(std::uint32_t binding, const gpu::TextureView& view) {
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = binding;
    entry.textureView = view.get();
    return entry;
}

WGPUBindGroupEntry sampler_binding(std::uint32_t binding, const gpu::Sampler& sampler) {
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = binding;
    entry.sampler = sampler.get();
    return entry;
}

gpu::BindGroup create_bind_group(const gpu::Device& device, std::string_view label,
                                 const gpu::BindGroupLayout& layout,
                                 std::initializer_list<WGPUBindGroupEntry> entries) {
    const std::vector<WGPUBindGroupEntry> list(entries);
    WGPUBindGroupDescriptor descriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.layout = layout.get();
    descriptor.entryCount = list.size();
    descriptor.entries = list.data();
    return gpu::BindGroup(gpu::loaded_api().wgpuDeviceCreateBindGroup(device.get(), &descriptor));
}

std::uint32_t workgroups_for(std::uint32_t size) noexcept { return (size + 7) / 8; }

}  // namespace qv::ibl::detail
