// Building bind groups: the entry of each kind of resource and the group.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "gpu/handles.hpp"

namespace qv::gpu {

// The whole buffer, from offset 0.
WGPUBindGroupEntry buffer_entry(std::uint32_t binding, const Buffer& buffer);
WGPUBindGroupEntry view_entry(std::uint32_t binding, const TextureView& view);
WGPUBindGroupEntry sampler_entry(std::uint32_t binding, const Sampler& sampler);

BindGroup create_bind_group(const Device& device, std::string_view label, const BindGroupLayout& layout,
                            std::span<const WGPUBindGroupEntry> entries);
inline BindGroup create_bind_group(const Device& device, std::string_view label, const BindGroupLayout& layout,
                                   std::initializer_list<WGPUBindGroupEntry> entries) {
    return create_bind_group(device, label, layout, std::span<const WGPUBindGroupEntry>(entries.begin(), entries.size()));
}

}  // namespace qv::gpu
