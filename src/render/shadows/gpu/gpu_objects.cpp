/*
 * Wraps the general GPU builders with the choices the shadow code has in common, so that textures,
 * views and layout entries made here agree with each other. Textures are square arrays, and the
 * texture and storage entries expect 2D array views, so a view bound to them needs that dimension
 * even for one cascade.
 */
#include "render/shadows/gpu/gpu_objects.hpp"

#include <string>

#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::render::shadows::detail {

Result<gpu::resources::TrackedTexture> create_array_texture(const gpu::Device& device, std::string_view label,
                                                       std::uint32_t size, std::uint32_t layers,
                                                       WGPUTextureFormat format, WGPUTextureUsage usage,
                                                       std::source_location location) {
    // One size serves as width and height. The location defaults to the caller's own, so the
    // tracked allocation is attributed to the calling line and not to this wrapper.
    return gpu::resources::tracked_create_texture(
        device, gpu::texture_2d_array(std::string(label), size, size, layers, format, usage), location);
}

Result<gpu::TextureView> create_view(const gpu::Texture& texture, std::string_view label, WGPUTextureFormat format,
                                     WGPUTextureViewDimension dimension, WGPUTextureAspect aspect,
                                     std::uint32_t base_layer, std::uint32_t layer_count) {
    gpu::TextureViewSpec spec;
    spec.label = std::string(label);
    spec.format = format;
    spec.dimension = dimension;
    spec.mip_count = 1;
    spec.base_layer = base_layer;
    spec.layer_count = layer_count;
    spec.aspect = aspect;
    return gpu::create_view(texture, spec);
}

Result<gpu::Sampler> create_sampler(const gpu::Device& device, std::string_view label, WGPUFilterMode filter,
                                    WGPUCompareFunction compare) {
    gpu::SamplerSpec spec = gpu::clamped_sampler(std::string(label), filter);
    spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    // WGPUCompareFunction_Undefined leaves an ordinary sampler, as the moment sampler needs; any
    // real function makes it fit only comparison bindings.
    spec.compare = compare;
    return gpu::create_sampler(device, spec);
}

// A nonzero min_size makes a smaller buffer fail when the bind group is created; 0 puts the size
// check off until the draw or dispatch.
WGPUBindGroupLayoutEntry uniform_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              std::uint64_t min_size) {
    return gpu::buffer_layout_entry(binding, visibility, WGPUBufferBindingType_Uniform, min_size);
}

WGPUBindGroupLayoutEntry texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUTextureSampleType sample_type) {
    return gpu::texture_layout_entry(binding, visibility, sample_type, WGPUTextureViewDimension_2DArray);
}

WGPUBindGroupLayoutEntry storage_layout_entry(std::uint32_t binding, WGPUShaderStage visibility) {
    // The format has to equal that of the moment maps bound here, or bind group creation fails.
    return gpu::storage_texture_layout_entry(binding, visibility, WGPUTextureFormat_RGBA16Float,
                                             WGPUTextureViewDimension_2DArray);
}

}  // namespace qv::render::shadows::detail
