/*
 * Fills in WebGPU descriptors for the shadow passes and returns wrapped handles, fixing the
 * choices those passes share: square textures with one mip, array bindings and RGBA16Float storage
 * output. Textures go through the resource tracker, while views and samplers come straight from
 * the loaded API. The texture and storage layout entries expect 2DArray views, so a view bound to
 * one needs that dimension even when it covers a single layer.
 */
#include "shadows/gpu_objects.hpp"

#include <string>
#include <vector>

#include "context/environment.hpp"
#include "gpu/wgpu_strings.hpp"

namespace qv::shadows::detail {

resources::TrackedTexture create_array_texture(const gpu::Device& device, std::string_view label,
                                               std::uint32_t size, std::uint32_t layers, WGPUTextureFormat format,
                                               WGPUTextureUsage usage, std::source_location location) {
    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    // For a 2D texture the third extent counts array layers, not depth: size 2048 with 4 layers
    // gives four 2048 x 2048 slices.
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
    // The range has to lie inside the texture; base_layer 2 with layer_count 1 selects the third
    // layer alone.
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
    // WGPUCompareFunction_Undefined leaves an ordinary sampler. Any other value makes a comparison
    // sampler, which needs a layout entry of the comparison type.
    descriptor.compare = compare;
    descriptor.maxAnisotropy = 1;
    return gpu::Sampler(gpu::loaded_api().wgpuDeviceCreateSampler(device.get(), &descriptor));
}

// With a min_size of 0, WebGPU checks the bound size against the shader at dispatch or draw time
// instead of when the bind group is made.
WGPUBindGroupLayoutEntry uniform_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              std::uint64_t min_size) {
    return gpu::buffer_layout_entry(binding, visibility, WGPUBufferBindingType_Uniform, min_size);
}

WGPUBindGroupLayoutEntry texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUTextureSampleType sample_type) {
    return gpu::texture_layout_entry(binding, visibility, sample_type, WGPUTextureViewDimension_2DArray);
}

WGPUBindGroupLayoutEntry storage_layout_entry(std::uint32_t binding, WGPUShaderStage visibility) {
    return gpu::storage_texture_layout_entry(binding, visibility, WGPUTextureFormat_RGBA16Float,
                                             WGPUTextureViewDimension_2DArray);
}

}  // namespace qv::shadows::detail
