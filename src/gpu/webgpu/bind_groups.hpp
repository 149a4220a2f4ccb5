// Building bind groups and their layouts: the entry of each kind of
// resource, the layout, the pipeline layout and the group.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

// Layout entries. A buffer with `dynamic_offset` takes its offset when the
// group is set; `min_size` 0 leaves the size to be checked at draw time.
WGPUBindGroupLayoutEntry buffer_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                             WGPUBufferBindingType type, std::uint64_t min_size = 0,
                                             bool dynamic_offset = false);
WGPUBindGroupLayoutEntry texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUTextureSampleType sample_type, WGPUTextureViewDimension dimension);
// A multisampled 2D texture (read with textureLoad and a sample index).
WGPUBindGroupLayoutEntry multisampled_texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                                           WGPUTextureSampleType sample_type);
WGPUBindGroupLayoutEntry storage_texture_layout_entry(
    std::uint32_t binding, WGPUShaderStage visibility, WGPUTextureFormat format, WGPUTextureViewDimension dimension,
    WGPUStorageTextureAccess access = WGPUStorageTextureAccess_WriteOnly);
WGPUBindGroupLayoutEntry sampler_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUSamplerBindingType type);

// Bindings that do not fit the device or each other (a binding number used
// twice, too many of a kind) are a Render error with the device's text.
// Layouts and pipeline layouts are reused by description, like pipelines
// (gpu/webgpu/object_cache.hpp): the same label and entries give the same layout.
Result<BindGroupLayout> create_bind_group_layout(const Device& device, std::string_view label,
                                                 std::span<const WGPUBindGroupLayoutEntry> entries);
inline Result<BindGroupLayout> create_bind_group_layout(const Device& device, std::string_view label,
                                                        std::initializer_list<WGPUBindGroupLayoutEntry> entries) {
    return create_bind_group_layout(device, label,
                                    std::span<const WGPUBindGroupLayoutEntry>(entries.begin(), entries.size()));
}

// A pipeline layout of the given bind group layouts, group 0 first.
Result<PipelineLayout> create_pipeline_layout(const Device& device, std::string_view label,
                                              std::initializer_list<const BindGroupLayout*> groups);

// Group entries; a buffer binding covers [offset, offset + size), by
// default the whole buffer.
WGPUBindGroupEntry buffer_entry(std::uint32_t binding, const Buffer& buffer, std::uint64_t offset = 0,
                                std::uint64_t size = kWholeSize);
WGPUBindGroupEntry view_entry(std::uint32_t binding, const TextureView& view);
WGPUBindGroupEntry sampler_entry(std::uint32_t binding, const Sampler& sampler);

// Entries that do not match the layout (a missing binding, a view of the
// wrong kind, a buffer without the usage) are a Render error with the
// device's text.
Result<BindGroup> create_bind_group(const Device& device, std::string_view label, const BindGroupLayout& layout,
                                    std::span<const WGPUBindGroupEntry> entries);
inline Result<BindGroup> create_bind_group(const Device& device, std::string_view label,
                                           const BindGroupLayout& layout,
                                           std::initializer_list<WGPUBindGroupEntry> entries) {
    return create_bind_group(device, label, layout, std::span<const WGPUBindGroupEntry>(entries.begin(), entries.size()));
}

// Binding arrays (wgpu-native's texture binding arrays): a layout whose
// entry at `binding` holds `count` elements, and a group binding a list of
// views there. The device needs the texture-binding-array feature; other
// entries are as above.
struct LayoutArray {
    std::uint32_t binding = 0;
    std::uint32_t count = 1;
};
Result<BindGroupLayout> create_bind_group_layout_with_arrays(const Device& device, std::string_view label,
                                                             std::span<const WGPUBindGroupLayoutEntry> entries,
                                                             std::span<const LayoutArray> arrays);
struct ViewArrayEntry {
    std::uint32_t binding = 0;
    std::vector<TextureView> views;
};
Result<BindGroup> create_bind_group_with_view_arrays(const Device& device, std::string_view label,
                                                     const BindGroupLayout& layout,
                                                     std::span<const WGPUBindGroupEntry> entries,
                                                     std::span<const ViewArrayEntry> arrays);

}  // namespace qv::gpu
