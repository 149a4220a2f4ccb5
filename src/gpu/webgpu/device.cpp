#include "gpu/webgpu/device.hpp"

#include <chrono>
#include <utility>

#include "gpu/webgpu/address_space.hpp"
#include "gpu/webgpu/callback_failures.hpp"
#include "gpu/webgpu/device_callbacks.hpp"
#include "gpu/webgpu/device_headroom.hpp"
#include "gpu/webgpu/device_results.hpp"
#include "gpu/webgpu/native_limits.hpp"
#include "gpu/webgpu/object_cache.hpp"
#include "gpu/webgpu/one_shot.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {
namespace {

// Device requests answer at once in wgpu-native; the bound only keeps a
// misbehaving library from hanging the caller.

struct DeviceReply {
    WGPURequestDeviceStatus status;
    WGPUDevice device;
    std::string message;
};

// The device is delivered even when its message cannot be copied, so that
// the caller owns (and releases) it.
void on_device(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* userdata1,
               void*) noexcept {
    DeviceReply reply{status, device, {}};
    std::exception_ptr failure = run_guarded([&] { reply.message = to_string(message); });
    OneShot<DeviceReply>::deliver(userdata1, std::move(reply), std::move(failure));
}

}  // namespace

DeviceContext::DeviceContext(Device device, Queue queue, std::uintptr_t callbacks)
    : device_(std::move(device)), queue_(std::move(queue)), listed_(device_, queue_), callbacks_(callbacks) {}

DeviceContext::DeviceContext(DeviceContext&& other) noexcept
    : device_(std::move(other.device_)),
      queue_(std::move(other.queue_)),
      listed_(std::move(other.listed_)),
      callbacks_(std::exchange(other.callbacks_, 0)) {}

DeviceContext& DeviceContext::operator=(DeviceContext&& other) noexcept {
    if (this != &other) {
        close();
        device_ = std::move(other.device_);
        queue_ = std::move(other.queue_);
        listed_ = std::move(other.listed_);
        callbacks_ = std::exchange(other.callbacks_, 0);
    }
    return *this;
}

DeviceContext::~DeviceContext() { close(); }

void DeviceContext::close() noexcept {
    // Kept pipelines, layouts and results go before the device they belong to.
    close_device_results(device_);
    close_object_cache(device_);
    // Off the exit drain's list before the last reference of ours goes.
    listed_.remove();
    queue_.reset();
    device_.reset();
    if (callbacks_ != 0) close_device_callbacks(std::exchange(callbacks_, 0));
}

Result<Limits> DeviceContext::limits() const { return device_limits(device_); }
FeatureList DeviceContext::features() const { return device_features(device_); }
bool DeviceContext::has_feature(WGPUFeatureName feature) const { return device_has_feature(device_, feature); }

Result<DeviceContext> request_device(const Adapter& adapter, DeviceOptions options) {
    const Api& a = loaded_api();
    // Short of address space a software driver crashes inside the creation.
    QV_TRY(check_device_headroom(adapter, options.label));
    WGPUDeviceDescriptor descriptor = WGPU_DEVICE_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu(options.label);
    descriptor.requiredFeatureCount = options.required_features.size();
    descriptor.requiredFeatures = options.required_features.data();
    std::optional<NativeLimitsChain> limits;
    if (options.required_limits) descriptor.requiredLimits = &limits.emplace(*options.required_limits).standard;

    const CallbackRegistration callbacks =
        open_device_callbacks(std::move(options.on_uncaptured_error), std::move(options.on_lost));
    install_device_callbacks(descriptor, callbacks);

    // What the creation maps is what a later one is asked to leave room for.
    const std::optional<std::uint64_t> mapped_before = mapped_bytes();
    OneShot<DeviceReply> reply;
    WGPURequestDeviceCallbackInfo callback = WGPU_REQUEST_DEVICE_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = on_device;
    callback.userdata1 = reply.userdata();
    a.wgpuAdapterRequestDevice(adapter.get(), &descriptor, callback);

    // No instance is at hand to process events with; spontaneous callbacks
    // need none.
    if (!pump_until([] {}, [&] { return reply.ready(); }, kRequestTimeout)) {
        close_device_callbacks(callbacks);
        return unexpected(Error::device("device request got no answer from wgpu-native"));
    }
    DeviceReply result = *reply.take();
    Device device(result.device);
    if (auto failure = reply.failure()) {
        device.reset();
        close_device_callbacks(callbacks);
        return unexpected(callback_failure_error(failure, "answering a device request"));
    }
    if (result.status != WGPURequestDeviceStatus_Success || !device) {
        device.reset();
        close_device_callbacks(callbacks);
        return unexpected(Error::device("device request failed: " + result.message));
    }
    record_device_creation(mapped_before);
    Queue queue(a.wgpuDeviceGetQueue(device.get()));
    open_object_cache(device);
    open_device_results(device);
    return DeviceContext(std::move(device), std::move(queue), callbacks);
}

Result<Limits> device_limits(const Device& device) {
    return query_limits("device", [&](WGPULimits& limits) {
        return loaded_api().wgpuDeviceGetLimits(device.get(), &limits);
    });
}

FeatureList device_features(const Device& device) {
    return query_features([&](WGPUSupportedFeatures& features) {
        loaded_api().wgpuDeviceGetFeatures(device.get(), &features);
    });
}

bool device_has_feature(const Device& device, WGPUFeatureName feature) {
    return loaded_api().wgpuDeviceHasFeature(device.get(), feature) != WGPU_FALSE;
}

}  // namespace qv::gpu
