/*
 * Keeps one table of bind group layout descriptions and turns entries of it into WebGPU layouts.
 * The table is built on the first call of layout_descriptions and stays unchanged afterwards, so
 * label lookups and layout creation read the same data. create_layout translates a description's
 * access modes into WebGPU buffer types and passes the result to the device, keeping nothing
 * itself.
 */
#include "trace/wavefront/layouts.hpp"

#include <algorithm>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"

namespace qv::trace::wavefront {

namespace queues::intersect_shade {
std::vector<LayoutBinding> storage_entries() {
    std::vector<LayoutBinding> entries;
    for (std::uint32_t binding = 0; binding < 6; ++binding)
        entries.push_back({binding, BindingAccess::ReadWriteStorage});
    return entries;
}
}  // namespace queues::intersect_shade

namespace {

constexpr BindingAccess kUniform = BindingAccess::Uniform;
constexpr BindingAccess kRead = BindingAccess::ReadOnlyStorage;
constexpr BindingAccess kWrite = BindingAccess::ReadWriteStorage;

// The run 0 to 9 and the list 10 to 21 join into 22 entries without a gap. Three are uniforms; the
// other nineteen count against the device's limit on storage buffers per shader stage, so turning
// a uniform into storage raises what the device must support.
std::vector<LayoutBinding> scene_entries() {
    std::vector<LayoutBinding> entries;
    // Spheres, atlas vertices, indices and nodes, both light arrays, object
    // importance, final reservoirs, diagnostic flags and the debug AOV.
    for (std::uint32_t binding = 0; binding <= 9; ++binding) entries.push_back({binding, kRead});
    const LayoutBinding rest[] = {
        {10, kWrite},    // G-buffer normal and roughness
        {11, kWrite},    // G-buffer position
        {12, kUniform},  // ReSTIR settings
        {13, kWrite},    // G-buffer material id
        {14, kRead},     // instances
        {15, kRead},     // BLAS descriptors
        {16, kWrite},    // AOV albedo
        {17, kWrite},    // AOV depth
        {18, kWrite},    // AOV normal
        {19, kUniform},  // medium
        {20, kRead},     // hair segments
        {21, kUniform},  // environment
    };
    // Appending after the loop keeps the entries in binding order, as LayoutDescription promises.
    entries.insert(entries.end(), std::begin(rest), std::end(rest));
    return entries;
}

std::vector<LayoutDescription> build_descriptions() {
    std::vector<LayoutDescription> all;
    all.push_back({"uniforms-layout", {{0, kUniform}}});
    all.push_back({"scene-layout", scene_entries()});
    all.push_back({"accum-layout", {{0, kWrite}}});
    all.push_back({"restir-layout", {{0, kWrite}, {1, kRead}, {2, kRead}, {3, kRead}}});
    all.push_back({"restir-temporal-layout", {{0, kRead}, {1, kRead}, {2, kWrite}}});
    all.push_back({"restir-spatial-layout", {{0, kRead}, {1, kWrite}}});
    // The binding numbers are sparse on purpose of matching by number, not position. Bindings 10
    // and 11 are read-only here but read-write in the scene layout, so the two layouts are not
    // interchangeable.
    all.push_back({"restir-scene-spatial-layout", {{4, kRead}, {5, kRead}, {10, kRead}, {11, kRead}}});
    all.push_back({"ao-bind-group-layout", {{0, kRead}, {1, kRead}, {2, kWrite}, {3, kUniform}}});
    all.push_back({"raygen-queue-layout", {{0, kWrite}, {1, kWrite}}, false});
    // The three labels get equal entries from one function, so a change there reaches all of them.
    // The trailing false clears kept_by_scheduler.
    for (const char* label : {"intersect-queue-layout", "shade-queue-layout", "scatter-queue-layout"})
        all.push_back({label, queues::intersect_shade::storage_entries(), false});
    all.push_back({"shadow-queue-layout", {{0, kWrite}, {1, kWrite}}, false});
    return all;
}

WGPUBufferBindingType binding_type_of(BindingAccess access) {
    switch (access) {
        case BindingAccess::Uniform: return WGPUBufferBindingType_Uniform;
        case BindingAccess::ReadOnlyStorage: return WGPUBufferBindingType_ReadOnlyStorage;
        case BindingAccess::ReadWriteStorage: return WGPUBufferBindingType_Storage;
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast.
    return WGPUBufferBindingType_Uniform;
}

}  // namespace

std::span<const LayoutDescription> layout_descriptions() {
    // Initialised once, even when threads race to the first call. The vector is never changed
    // later, so spans and pointers into it stay valid until static destruction.
    static const std::vector<LayoutDescription> descriptions = build_descriptions();
    return descriptions;
}

const LayoutDescription* find_layout_description(std::string_view label) {
    const auto all = layout_descriptions();
    const auto found = std::find_if(all.begin(), all.end(), [&](const LayoutDescription& d) { return d.label == label; });
    // The pointer refers into the static table, so the caller must not free it; an unknown label
    // gives null.
    return found == all.end() ? nullptr : &*found;
}

Result<gpu::BindGroupLayout> create_layout(const gpu::Device& device, const LayoutDescription& description) {
    std::vector<WGPUBindGroupLayoutEntry> entries;
    entries.reserve(description.entries.size());
    for (const LayoutBinding& entry : description.entries)
        entries.push_back(gpu::buffer_layout_entry(entry.binding, WGPUShaderStage_Compute, binding_type_of(entry.access)));
    return gpu::create_bind_group_layout(device, description.label, entries);
}

}  // namespace qv::trace::wavefront
