// Small builders the shadow passes share: labelled textures, views,
// samplers, layout and bind group entries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string_view>

#include "gpu/bind_groups.hpp"
#include "gpu/handles.hpp"
#include "resources/tracked.hpp"

namespace qv::shadows::detail {

resources::TrackedTexture create_array_texture(const gpu::Device& device, std::string_view label,
                                               std::uint32_t size, std::uint32_t layers, WGPUTextureFormat format,
                                               WGPUTextureUsage usage,
                                               std::source_location location = std::source_location::current());

// A view of mip 0 over `layer_count` layers from `base_layer`.
gpu::TextureView create_view(const gpu::Texture& texture, std::string_view label, WGPUTextureFormat format,
                             WGPUTextureViewDimension dimension, WGPUTextureAspect aspect,
                             std::uint32_t base_layer, std::uint32_t layer_count);

// Clamped to the edge on every axis, one mip range of 0 to 32, no
// anisotropy; a comparison sampler when `compare` is given.
gpu::Sampler create_sampler(const gpu::Device& device, std::string_view label, WGPUFilterMode filter,
                            WGPUCompareFunction compare);

inline gpu::BindGroupLayout create_layout(const gpu::Device& device, std::string_view label,
                                          std::initializer_list<WGPUBindGroupLayoutEntry> entries) {
    return gpu::create_bind_group_layout(device, label, entries).value();
}
using gpu::create_bind_group;

WGPUBindGroupLayoutEntry uniform_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              std::uint64_t min_size);
WGPUBindGroupLayoutEntry texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUTextureSampleType sample_type);
WGPUBindGroupLayoutEntry storage_layout_entry(std::uint32_t binding, WGPUShaderStage visibility);
using gpu::sampler_layout_entry;

using gpu::buffer_entry;
using gpu::sampler_entry;
using gpu::view_entry;

}  // namespace qv::shadows::detail
