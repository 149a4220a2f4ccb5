// Opening a logical device on an adapter, with its queue and the handlers for
// what the device reports on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/device_events.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/limits.hpp"
#include "gpu/webgpu/live_devices.hpp"

namespace qv::gpu {

struct DeviceOptions {
    std::string label;
    FeatureList required_features;
    // Absent: the WebGPU defaults.
    std::optional<Limits> required_limits;
    UncapturedErrorHandler on_uncaptured_error;
    DeviceLostHandler on_lost;
};

// A device, its queue and the registration of its handlers. The device is
// on the list the process drains before it exits (gpu/webgpu/live_devices.hpp)
// while this object holds it. Destruction drops the objects the device's
// cache kept (gpu/webgpu/object_cache.hpp), takes the device off that list,
// releases it, then closes the handlers: no handler runs after the
// destructor returns, so they may capture what outlives this object.
// (wgpu-native reports no loss for a device that is merely released.)
class DeviceContext {
public:
    DeviceContext(DeviceContext&& other) noexcept;
    DeviceContext& operator=(DeviceContext&& other) noexcept;
    ~DeviceContext();

    const Device& device() const noexcept { return device_; }
    const Queue& queue() const noexcept { return queue_; }
    Result<Limits> limits() const;
    FeatureList features() const;
    bool has_feature(WGPUFeatureName feature) const;

private:
    friend Result<DeviceContext> request_device(const Adapter&, DeviceOptions);
    DeviceContext(Device device, Queue queue, std::uintptr_t callbacks);
    void close() noexcept;

    Device device_;
    Queue queue_;
    LiveDeviceEntry listed_;
    std::uintptr_t callbacks_ = 0;
};

Result<DeviceContext> request_device(const Adapter& adapter, DeviceOptions options = {});

Result<Limits> device_limits(const Device& device);
FeatureList device_features(const Device& device);
bool device_has_feature(const Device& device, WGPUFeatureName feature);

}  // namespace qv::gpu
