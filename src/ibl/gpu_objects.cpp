/*
 * Fills in WebGPU descriptors for half-float textures and their views, and turns texel sizes into
 * compute dispatch counts. Views state the same fixed format as the textures, so create_view suits
 * textures from create_rgba16f_texture and not ones of another format.
 */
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
    // For a 2D texture the third extent counts array layers, not depth. A cube is therefore a 2D
    // texture of 6 layers that becomes a cube only through its view.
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
    // Must agree with the dimension: WebGPU wants 6 layers for a cube view and 1 for a plain 2D
    // view.
    descriptor.arrayLayerCount = layers;
    descriptor.aspect = WGPUTextureAspect_All;
    return gpu::TextureView(gpu::loaded_api().wgpuTextureCreateView(texture.texture().get(), &descriptor));
}

// A partial block still needs a whole group: 16 gives 2, 17 gives 3, and 0 gives 0.
std::uint32_t workgroups_for(std::uint32_t size) noexcept { return (size + 7) / 8; }

}  // namespace qv::ibl::detail
