#include "shadows/gpu_objects.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "context/environment.hpp"
#include "gpu/wgpu_strings.hpp"
#include "shaders/library.hpp"

namespace qv::shadows::detail {

resources::TrackedTexture create_array_texture(const gpu::Device& device, std::string_view label,
                                               std::uint32_t size, std::uint32_t layers, WGPUTextureFormat format,
                                               WGPUTextureUsage usage, std::source_location location) {
    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.size = {size, size, layers};
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.format = format;
    descriptor.usage = usage;
    return resources::tracked_create_texture(device, descriptor, location);
}

gpu::TextureView create_view(const gpu::Texture& texture, std::string_view label, WGPUTextureFormat format,
                             WGPUTextureViewDimension dimension, WGPUTextureAspect aspect,
                             std::uint32_t base_layer, std::uint32_t layer_count) {
    WGPUTextureViewDescriptor descriptor = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.format = format;
    descriptor.dimension = dimension;
    descriptor.baseMipLevel = 0;
    descriptor.mipLevelCount = 1;
    descriptor.baseArrayLayer = base_layer;
    descriptor.arrayLayerCount = layer_count;
    descriptor.aspect = aspect;
    return gpu::TextureView(gpu::loaded_api().wgpuTextureCreateView(texture.get(), &descriptor));
}

gpu::Sampler create_sampler(const gpu::Device& device, std::string_view label, WGPUFilterMode filter,
                            WGPUCompareFunction compare) {
    WGPUSamplerDescriptor descriptor = WGPU_SAMPLER_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.addressModeU = WGPUAddressMode_ClampToEdge;
    descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
    descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
    descriptor.magFilter = filter;
    descriptor.minFilter = filter;
    descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    descriptor.lodMinClamp = 0.0f;
    descriptor.lodMaxClamp = 32.0f;
    descriptor.compare = compare;
    descriptor.maxAnisotropy = 1;
    return gpu::Sampler(gpu::loaded_api().wgpuDeviceCreateSampler(device.get(), &descriptor));
}

gpu::BindGroupLayout create_layout(const gpu::Device& device, std::string_view label,
                                   std::initializer_list<WGPUBindGroupLayoutEntry> entries) {
    const std::vector<WGPUBindGroupLayoutEntry> list(entries);
    WGPUBindGroupLayoutDescriptor descriptor = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.entryCount = list.size();
    descriptor.entries = list.data();
    return gpu::BindGroupLayout(gpu::loaded_api().wgpuDeviceCreateBindGroupLayout(device.get(), &descriptor));
}

WGPUBindGroupLayoutEntry uniform_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              std::uint64_t min_size) {
    WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    entry.binding = binding;
    entry.visibility = visibility;
    entry.buffer.type = WGPUBufferBindingType_Uniform;
    entry.buffer.hasDynamicOffset = false;
    entry.buffer.minBindingSize = min_size;
    return entry;
}

WGPUBindGroupLayoutEntry texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUTextureSampleType sample_type) {
    WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    entry.binding = binding;
    entry.visibility = visibility;
    entry.texture.sampleType = sample_type;
    entry.texture.viewDimension = WGPUTextureViewDimension_2DArray;
    entry.texture.multisampled = false;
    return entry;
}

WGPUBindGroupLayoutEntry storage_layout_entry(std::uint32_t binding, WGPUShaderStage visibility) {
    WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    entry.binding = binding;
    entry.visibility = visibility;
    entry.storageTexture.access = WGPUStorageTextureAccess_WriteOnly;
    entry.storageTexture.format = WGPUTextureFormat_RGBA16Float;
    entry.storageTexture.viewDimension = WGPUTextureViewDimension_2DArray;
    return entry;
}

WGPUBindGroupLayoutEntry sampler_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUSamplerBindingType type) {
    WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    entry.binding = binding;
    entry.visibility = visibility;
    entry.sampler.type = type;
    return entry;
}

std::string_view library_text(const char* path) {
    auto text = shaders::library_text(path);
    if (!text) throw std::logic_error(std::string("shader library text missing: ") + path);
    return *text;
}

}  // namespace qv::shadows::detail
