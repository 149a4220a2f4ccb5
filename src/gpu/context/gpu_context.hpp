// The one GPU context of the process: instance, adapter, device and queue,
// created by the first call that needs the GPU and shared read-only by every
// renderer afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/capabilities.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/device_events.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::context {

// The WebGPU layer's short name, as it appears in degradation records.
inline constexpr const char* kLayerShortName = "wgpu";

struct GpuContext {
    gpu::Instance instance;
    gpu::DeviceContext device_context;
    gpu::Adapter adapter;
    std::string dx12_compiler;
    CapabilitySet caps;
    bool software_fallback = false;

    const gpu::Device& device() const noexcept { return device_context.device(); }
    const gpu::Queue& queue() const noexcept { return device_context.queue(); }
};

// The process context, created on first use. A failed creation is not kept:
// the next call tries again. After a device loss every call fails.
Result<const GpuContext*> try_ctx();

// The context if it exists already; never creates one.
const GpuContext* existing_ctx() noexcept;

// What a device loss of the process context does: records a "device_lost"
// degradation and poisons the process (the first loss wins).
void report_device_loss(gpu::DeviceLostReason reason, std::string_view message);
std::optional<std::string> poisoned_text();

}  // namespace qv::gpu::context
