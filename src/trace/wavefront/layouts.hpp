// The wavefront path tracer's bind group layouts: each layout's binding
// numbers and access modes as plain data, and the layouts made from them.
// Every entry is visible to compute only, with no dynamic offset and no
// minimum binding size.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::trace::wavefront {

enum class BindingAccess : std::uint8_t {
    Uniform,
    ReadOnlyStorage,
    ReadWriteStorage,
};

struct LayoutBinding {
    std::uint32_t binding = 0;
    BindingAccess access = BindingAccess::Uniform;
};

struct LayoutDescription {
    std::string_view label;
    std::vector<LayoutBinding> entries;  // in binding order
    // Whether the scheduler keeps the layout for the tracer's lifetime; the
    // queue layouts serve only to build pipeline layouts and are made again,
    // with equal entries, whenever a frame binds its queues.
    bool kept_by_scheduler = true;
};

// The thirteen layouts: "uniforms-layout", "scene-layout", "accum-layout",
// "restir-layout", "restir-temporal-layout", "restir-spatial-layout",
// "restir-scene-spatial-layout", "ao-bind-group-layout", then the queue
// layouts "raygen-queue-layout", "intersect-queue-layout",
// "shade-queue-layout", "scatter-queue-layout", "shadow-queue-layout".
std::span<const LayoutDescription> layout_descriptions();

// The description under the label, or nothing.
const LayoutDescription* find_layout_description(std::string_view label);

// The layout of a description; a device whose limits the layout exceeds
// (the scene layout holds nineteen storage buffers) refuses it with a
// Render error.
Result<gpu::BindGroupLayout> create_layout(const gpu::Device& device, const LayoutDescription& description);

namespace queues::intersect_shade {
// Six read-write storage entries, bindings 0 to 5: the layout of the
// intersection, shading and scatter stages' queue groups.
std::vector<LayoutBinding> storage_entries();
}  // namespace queues::intersect_shade

}  // namespace qv::trace::wavefront
