// Small builders the shadow passes share: labelled 2D array textures, views
// of mip 0 over a layer range, clamped samplers and the layout entries of
// their bind groups.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::shadows::detail {

Result<gpu::resources::TrackedTexture> create_array_texture(const gpu::Device& device, std::string_view label,
                                                       std::uint32_t size, std::uint32_t layers,
                                                       WGPUTextureFormat format, WGPUTextureUsage usage,
                                                       std::source_location location = std::source_location::current());

// A view of mip 0 over `layer_count` layers from `base_layer`.
Result<gpu::TextureView> create_view(const gpu::Texture& texture, std::string_view label, WGPUTextureFormat format,
                                     WGPUTextureViewDimension dimension, WGPUTextureAspect aspect,
                                     std::uint32_t base_layer, std::uint32_t layer_count);

// Clamped to the edge on every axis, one mip range of 0 to 32, no
// anisotropy; a comparison sampler when `compare` is given.
Result<gpu::Sampler> create_sampler(const gpu::Device& device, std::string_view label, WGPUFilterMode filter,
                                    WGPUCompareFunction compare);

WGPUBindGroupLayoutEntry uniform_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              std::uint64_t min_size);
// A 2D array texture.
WGPUBindGroupLayoutEntry texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUTextureSampleType sample_type);
// A write-only Rgba16Float 2D array.
WGPUBindGroupLayoutEntry storage_layout_entry(std::uint32_t binding, WGPUShaderStage visibility);

}  // namespace qv::render::shadows::detail
