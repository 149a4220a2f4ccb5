/*
 * Builds WebGPU bind groups in two steps: the entry helpers each describe one resource at a
 * binding number, and create_bind_group passes the collected entries with a layout to the device.
 * Entries carry raw handles, so the wrapped resources must stay alive until the group is created.
 */
#include "gpu/bind_groups.hpp"

#include "gpu/wgpu_strings.hpp"

namespace qv::gpu {

// Binds from offset 0 to the end of the buffer; a partial range needs an entry filled in by hand.
WGPUBindGroupEntry buffer_entry(std::uint32_t binding, const Buffer& buffer) {
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = binding;
    entry.buffer = buffer.get();
    entry.offset = 0;
    entry.size = WGPU_WHOLE_SIZE;
    return entry;
}

WGPUBindGroupEntry view_entry(std::uint32_t binding, const TextureView& view) {
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = binding;
    entry.textureView = view.get();
    return entry;
}

WGPUBindGroupEntry sampler_entry(std::uint32_t binding, const Sampler& sampler) {
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = binding;
    entry.sampler = sampler.get();
    return entry;
}

// Binding numbers and resource kinds must match the layout. The descriptor only points at the
// caller's entries, which must remain valid during the call.
BindGroup create_bind_group(const Device& device, std::string_view label, const BindGroupLayout& layout,
                            std::span<const WGPUBindGroupEntry> entries) {
    WGPUBindGroupDescriptor descriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu(label);
    descriptor.layout = layout.get();
    descriptor.entryCount = entries.size();
    descriptor.entries = entries.data();
    return BindGroup(loaded_api().wgpuDeviceCreateBindGroup(device.get(), &descriptor));
}

}  // namespace qv::gpu
