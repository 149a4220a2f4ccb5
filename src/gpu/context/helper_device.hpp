// A second device on the process context's adapter, with a queue of its
// own. A software adapter executes every submission of a device in turn on
// one queue thread, so long compute work a frame needs before it can draw
// (the environment light's maps on a first run) holds up that frame's own
// submissions; on a device of its own it runs beside them. Made on first
// use and kept, as the process context is, for the rest of the process.
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/device.hpp"

namespace qv::gpu::context {

// Automatic: the helper device only where it pays, on a software adapter
// (a hardware GPU runs such work in milliseconds, and a second device there
// costs memory for nothing). The other two force either way.
enum class HelperDeviceUse { Automatic, Always, Never };

// Process-wide; tests set it to cover both ways on one adapter.
void set_helper_device_use(HelperDeviceUse use) noexcept;
HelperDeviceUse helper_device_use() noexcept;

// Whether work that can run on the helper device should, on this context.
bool helper_device_pays(const GpuContext& ctx) noexcept;

// References on the helper device and its queue: they stay valid for the
// holder even when the helper is replaced after a loss.
struct HelperDevice {
    gpu::Device device;
    gpu::Queue queue;
};

// Which helper: each is a device (and a queue) of its own, so that the
// work of one never waits behind the other's. The environment light's maps
// take the first; a first frame's shading warm-up the second.
enum class HelperRole { Maps, Shading };

// The helper device, made on the first call with the context device's
// limits and features so that the same work gives the same bytes on both.
// A failed creation is not kept: the next call tries again. A helper device
// that was lost is dropped and made anew by the next call; its loss never
// poisons the process context.
Result<HelperDevice> helper_device(const GpuContext& ctx, HelperRole role = HelperRole::Maps);

}  // namespace qv::gpu::context
