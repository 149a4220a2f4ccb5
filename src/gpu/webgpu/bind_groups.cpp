/*
 * Fills in WebGPU's descriptors for bind group layouts, pipeline layouts and bind groups, and
 * creates the objects through create_checked. The entry helpers only build plain structs; the
 * create functions take lists of them. Layouts and pipeline layouts are first described in a
 * CacheKey and go through find_or_create, while bind groups are made anew on each call. The two
 * array variants chain wgpu-native's extra structures to entries and then hand over to the
 * ordinary create functions. Descriptors hold raw handles and pointers, so whatever they refer to
 * has to live until the create call returns.
 */
#include "gpu/webgpu/bind_groups.hpp"

#include <vector>

#include "gpu/webgpu/checked.hpp"
#include "gpu/webgpu/object_cache.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"
#include "wgpu.h"

namespace qv::gpu {

WGPUBindGroupLayoutEntry buffer_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                             WGPUBufferBindingType type, std::uint64_t min_size, bool dynamic_offset) {
    // The initializer marks the buffer, sampler, texture and storage texture parts as unused.
    // Filling in just one of them is what decides the kind of the binding, here and in the helpers
    // below.
    WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    entry.binding = binding;
    entry.visibility = visibility;
    entry.buffer.type = type;
    entry.buffer.hasDynamicOffset = dynamic_offset ? WGPU_TRUE : WGPU_FALSE;
    entry.buffer.minBindingSize = min_size;
    return entry;
}

WGPUBindGroupLayoutEntry texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                              WGPUTextureSampleType sample_type, WGPUTextureViewDimension dimension) {
    WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    entry.binding = binding;
    entry.visibility = visibility;
    entry.texture.sampleType = sample_type;
    entry.texture.viewDimension = dimension;
    entry.texture.multisampled = WGPU_FALSE;
    return entry;
}

WGPUBindGroupLayoutEntry multisampled_texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                                           WGPUTextureSampleType sample_type) {
    // The view is fixed to 2D because WebGPU allows no other dimension for a multisampled binding.
    WGPUBindGroupLayoutEntry entry = texture_layout_entry(binding, visibility, sample_type, WGPUTextureViewDimension_2D);
    entry.texture.multisampled = WGPU_TRUE;
    return entry;
}

WGPUBindGroupLayoutEntry storage_texture_layout_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                                      WGPUTextureFormat format, WGPUTextureViewDimension dimension,
                                                      WGPUStorageTextureAccess access) {
    WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    entry.binding = binding;
    entry.visibility = visibility;
    entry.storageTexture.access = access;
    entry.storageTexture.format = format;
    entry.storageTexture.viewDimension = dimension;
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

namespace {

// Every field of a layout entry, and the array size wgpu-native chains to
// it; any other chained structure leaves the layout uncached.
void describe(CacheKey& key, const WGPUBindGroupLayoutEntry& entry) {
    // All four kinds are written, unused ones included, so that each field always takes the same
    // place in an entry's description. A field added to the entry struct must be added here too,
    // or layouts differing only in it would share a key.
    key.number(entry.binding).number(entry.visibility).number(entry.bindingArraySize);
    key.number(entry.buffer.type).flag(entry.buffer.hasDynamicOffset).number(entry.buffer.minBindingSize);
    key.number(entry.sampler.type);
    key.number(entry.texture.sampleType).number(entry.texture.viewDimension).flag(entry.texture.multisampled);
    key.number(entry.storageTexture.access)
        .number(entry.storageTexture.format)
        .number(entry.storageTexture.viewDimension);
    // These inner chains are not walked, so their contents never reach the key. Refusing it keeps
    // two layouts that differ only there from being taken for the same one.
    if (entry.buffer.nextInChain || entry.sampler.nextInChain || entry.texture.nextInChain ||
        entry.storageTexture.nextInChain)
        key.refuse();
    for (const WGPUChainedStruct* link = entry.nextInChain; link; link = link->next) {
        // The cast is needed because wgpu-native numbers its own structure types in a separate
        // enum from WGPUSType.
        if (link->sType != static_cast<WGPUSType>(WGPUSType_BindGroupLayoutEntryExtras)) {
            key.refuse();
            continue;
        }
        // The chain header is the first member of the extras, so a pointer to the link is also a
        // pointer to the whole structure. That holds only for this sType, hence the check before
        // it.
        key.number(reinterpret_cast<const WGPUBindGroupLayoutEntryExtras*>(link)->count);
    }
}

}  // namespace

Result<BindGroupLayout> create_bind_group_layout(const Device& device, std::string_view label,
                                                 std::span<const WGPUBindGroupLayoutEntry> entries) {
    CacheKey key;
    // Entries are described in the order given, so the same bindings listed in another order make
    // a different description.
    key.text(label).number(entries.size());
    for (const WGPUBindGroupLayoutEntry& entry : entries) describe(key, entry);
    return find_or_create<BindGroupLayout>(device, std::move(key), [&] {
        WGPUBindGroupLayoutDescriptor descriptor = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
        descriptor.label = to_wgpu_label(label);
        descriptor.entryCount = entries.size();
        // Borrowed, not copied: the entries and any extras chained to them belong to the caller
        // and are read during the create call.
        descriptor.entries = entries.data();
        return create_checked(device, "bind group layout", label, [&] {
            return BindGroupLayout(loaded_api().wgpuDeviceCreateBindGroupLayout(device.get(), &descriptor));
        });
    });
}

Result<PipelineLayout> create_pipeline_layout(const Device& device, std::string_view label,
                                              std::initializer_list<const BindGroupLayout*> groups) {
    CacheKey key;
    key.text(label).number(groups.size());
    // The API wants one contiguous array of handles, but the caller passes pointers to wrappers.
    // The array sits outside the lambda because the descriptor points into it, and it owns no
    // references of its own. No pointer in the list may be null.
    std::vector<WGPUBindGroupLayout> raw;
    raw.reserve(groups.size());
    for (const BindGroupLayout* group : groups) {
        // A group's position in the list is its group index in shaders, so key and handles are
        // filled in the same order.
        key.object(*group);
        raw.push_back(group->get());
    }
    return find_or_create<PipelineLayout>(device, std::move(key), [&] {
        WGPUPipelineLayoutDescriptor descriptor = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
        descriptor.label = to_wgpu_label(label);
        descriptor.bindGroupLayoutCount = raw.size();
        descriptor.bindGroupLayouts = raw.data();
        return create_checked(device, "pipeline layout", label, [&] {
            return PipelineLayout(loaded_api().wgpuDeviceCreatePipelineLayout(device.get(), &descriptor));
        });
    });
}

WGPUBindGroupEntry buffer_entry(std::uint32_t binding, const Buffer& buffer, std::uint64_t offset, std::uint64_t size) {
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = binding;
    // Only the raw handle is stored, so the entry does not keep the buffer alive; the caller's
    // Buffer must outlast the creation of the group. Views and samplers below work the same way.
    entry.buffer = buffer.get();
    entry.offset = offset;
    // The default, kWholeSize, has all bits set, which is WebGPU's own value for "the rest of the
    // buffer", so it needs no translation.
    entry.size = size;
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

Result<BindGroup> create_bind_group(const Device& device, std::string_view label, const BindGroupLayout& layout,
                                    std::span<const WGPUBindGroupEntry> entries) {
    WGPUBindGroupDescriptor descriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu_label(label);
    descriptor.layout = layout.get();
    descriptor.entryCount = entries.size();
    descriptor.entries = entries.data();
    return create_checked(device, "bind group", label, [&] {
        return BindGroup(loaded_api().wgpuDeviceCreateBindGroup(device.get(), &descriptor));
    });
}

Result<BindGroupLayout> create_bind_group_layout_with_arrays(const Device& device, std::string_view label,
                                                             std::span<const WGPUBindGroupLayoutEntry> entries,
                                                             std::span<const LayoutArray> arrays) {
    // The caller's entries are const, and chaining an array size means changing nextInChain, so
    // the work is done on copies.
    std::vector<WGPUBindGroupLayoutEntry> copies(entries.begin(), entries.end());
    // Sized once and never grown: the copies point into this vector, and a reallocation would
    // leave those pointers dangling.
    std::vector<WGPUBindGroupLayoutEntryExtras> extras(arrays.size());
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        extras[i].chain.sType = static_cast<WGPUSType>(WGPUSType_BindGroupLayoutEntryExtras);
        extras[i].chain.next = nullptr;
        extras[i].count = arrays[i].count;
        for (WGPUBindGroupLayoutEntry& entry : copies) {
            // With bindings 0, 1 and 2 and an array {2, 16}, only the third entry gets extras,
            // with count 16. An array whose binding matches no entry has no effect, and a chain
            // the entry already had is replaced.
            if (entry.binding == arrays[i].binding) entry.nextInChain = &extras[i].chain;
        }
    }
    // The counts enter the cache key through describe, so layouts differing only in array size
    // stay apart.
    return create_bind_group_layout(device, label, std::span<const WGPUBindGroupLayoutEntry>(copies));
}

Result<BindGroup> create_bind_group_with_view_arrays(const Device& device, std::string_view label,
                                                     const BindGroupLayout& layout,
                                                     std::span<const WGPUBindGroupEntry> entries,
                                                     std::span<const ViewArrayEntry> arrays) {
    std::vector<WGPUBindGroupEntry> all(entries.begin(), entries.end());
    // One list of handles for each array. They are borrowed from the caller's views, which stay
    // alive throughout the call.
    std::vector<std::vector<WGPUTextureView>> raw(arrays.size());
    std::vector<WGPUBindGroupEntryExtras> extras(arrays.size());
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        for (const TextureView& view : arrays[i].views) raw[i].push_back(view.get());
        extras[i] = WGPUBindGroupEntryExtras{};
        extras[i].chain.sType = static_cast<WGPUSType>(WGPUSType_BindGroupEntryExtras);
        // Taken only after the last push_back into this list, since growing it would move the
        // handles.
        extras[i].textureViews = raw[i].data();
        extras[i].textureViewCount = raw[i].size();
    }
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
        entry.binding = arrays[i].binding;
        // The entry names no buffer, sampler or view itself; its resources come from the chained
        // list. It can follow the plain entries because WebGPU matches entries by binding number,
        // not by position.
        entry.nextInChain = &extras[i].chain;
        all.push_back(entry);
    }
    return create_bind_group(device, label, layout, std::span<const WGPUBindGroupEntry>(all));
}

}  // namespace qv::gpu
