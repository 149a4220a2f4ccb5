// Building bind groups and their layouts: the entry of each kind of
// resource, the layout and the group.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "gpu/handles.hpp"

namespace qv::gpu {

// Layout entries, without dynamic offsets or multisampling.
WGPUBindGroupLayoutEntry buffer_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                             WGPUBufferBindingType type, std::uint64_t min_size = 0);
// The sample type and dimension have to agree with the shader's declaration, or WebGPU rejects the
// pipeline: a texture_2d<f32> takes a float or unfilterable-float type with the 2D dimension.
WGPUBindGroupLayoutEntry texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUTextureSampleType sample_type, WGPUTextureViewDimension dimension);
// The format must equal the one written in the shader's texture_storage type. The access mode is
// not a parameter, so callers cannot choose it here.
WGPUBindGroupLayoutEntry storage_texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                                      WGPUTextureFormat format, WGPUTextureViewDimension dimension);
// WebGPU does not let a filtering sampler be used with a texture bound as unfilterable float.
WGPUBindGroupLayoutEntry sampler_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUSamplerBindingType type);

// The span only borrows the entries, so their storage must last through the call.
BindGroupLayout create_bind_group_layout(const Device& device, std::string_view label,
                                         std::span<const WGPUBindGroupLayoutEntry> entries);
// Lets a caller write the entries in braces.
inline BindGroupLayout create_bind_group_layout(const Device& device, std::string_view label,
                                                std::initializer_list<WGPUBindGroupLayoutEntry> entries) {
    // The list's backing array lives until the call returns, so the view stays valid.
    return create_bind_group_layout(device, label,
                                    std::span<const WGPUBindGroupLayoutEntry>(entries.begin(), entries.size()));
}

// A pipeline layout of the given bind group layouts, group 0 first.
PipelineLayout create_pipeline_layout(const Device& device, std::string_view label,
                                      std::initializer_list<const BindGroupLayout*> groups);

// The whole buffer, from offset 0.
WGPUBindGroupEntry buffer_entry(std::uint32_t binding, const Buffer& buffer);
// The entry is a plain C struct that owns no reference, so the view must stay alive until the
// group is created.
WGPUBindGroupEntry view_entry(std::uint32_t binding, const TextureView& view);
WGPUBindGroupEntry sampler_entry(std::uint32_t binding, const Sampler& sampler);

// The binding numbers and resource kinds must match the layout's entries one for one.
BindGroup create_bind_group(const Device& device, std::string_view label, const BindGroupLayout& layout,
                            std::span<const WGPUBindGroupEntry> entries);
inline BindGroup create_bind_group(const Device& device, std::string_view label, const BindGroupLayout& layout,
                                   std::initializer_list<WGPUBindGroupEntry> entries) {
    return create_bind_group(device, label, layout, std::span<const WGPUBindGroupEntry>(entries.begin(), entries.size()));
}

}  // namespace qv::gpu
