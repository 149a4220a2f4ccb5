#include "gpu/webgpu/device_callbacks.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "gpu/webgpu/callback_failures.hpp"
#include "gpu/webgpu/error_scopes.hpp"
#include "gpu/webgpu/native_errors.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::gpu {
namespace {

struct Handlers {
    // Recursive: a handler may drop the last owner of its own device.
    std::recursive_mutex mutex;
    bool open = true;
    UncapturedErrorHandler on_error;
    DeviceLostHandler on_lost;
};

struct Registry {
    std::mutex mutex;
    CallbackRegistration next = 1;
    std::map<CallbackRegistration, std::shared_ptr<Handlers>> entries;
};

Registry& registry() {
    static Registry* instance = new Registry;  // outlives static destruction: callbacks may come late
    return *instance;
}

std::shared_ptr<Handlers> find(void* userdata) {
    auto key = reinterpret_cast<CallbackRegistration>(userdata);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(key);
    return it == r.entries.end() ? nullptr : it->second;
}

DeviceLostReason lost_reason_from_native(WGPUDeviceLostReason reason) {
    switch (reason) {
        case WGPUDeviceLostReason_Destroyed: return DeviceLostReason::Destroyed;
        case WGPUDeviceLostReason_CallbackCancelled: return DeviceLostReason::CallbackCancelled;
        case WGPUDeviceLostReason_FailedCreation: return DeviceLostReason::FailedCreation;
        default: return DeviceLostReason::Unknown;
    }
}

// Nobody waits for these two: what a handler throws (or finding it
// throws) is kept as unclaimed (gpu/webgpu/callback_failures.hpp) rather than
// thrown into wgpu-native.
// wgpu-native calls it on the thread whose call failed, before that call
// returns: a validation scope open then takes the error first
// (gpu/webgpu/error_scopes.hpp).
void forward_error(WGPUDevice const* device, WGPUErrorType type, WGPUStringView message, void* userdata1,
                   void*) noexcept {
    if (device != nullptr && detail::offer_to_open_scope(*device, type, message)) return;
    keep_unclaimed_failure(run_guarded([&] {
        auto handlers = find(userdata1);
        if (!handlers) return;
        foundation::util::EngineLock lock(handlers->mutex);
        const std::string_view text = from_wgpu(message);
        if (handlers->open && handlers->on_error) handlers->on_error(classify_native_error(type, text), text);
    }));
}

void forward_lost(WGPUDevice const*, WGPUDeviceLostReason reason, WGPUStringView message, void* userdata1,
                  void*) noexcept {
    keep_unclaimed_failure(run_guarded([&] {
        auto handlers = find(userdata1);
        if (!handlers) return;
        foundation::util::EngineLock lock(handlers->mutex);
        if (handlers->open && handlers->on_lost) handlers->on_lost(lost_reason_from_native(reason), from_wgpu(message));
    }));
}

}  // namespace

CallbackRegistration open_device_callbacks(UncapturedErrorHandler on_error, DeviceLostHandler on_lost) {
    auto handlers = std::make_shared<Handlers>();
    handlers->on_error = std::move(on_error);
    handlers->on_lost = std::move(on_lost);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    CallbackRegistration registration = r.next++;
    r.entries.emplace(registration, std::move(handlers));
    return registration;
}

void close_device_callbacks(CallbackRegistration registration) {
    std::shared_ptr<Handlers> handlers;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.entries.find(registration);
        if (it == r.entries.end()) return;
        handlers = std::move(it->second);
        r.entries.erase(it);
    }
    std::lock_guard lock(handlers->mutex);
    handlers->open = false;
}

void install_device_callbacks(WGPUDeviceDescriptor& descriptor, CallbackRegistration registration) {
    void* userdata = reinterpret_cast<void*>(registration);
    descriptor.uncapturedErrorCallbackInfo.callback = forward_error;
    descriptor.uncapturedErrorCallbackInfo.userdata1 = userdata;
    descriptor.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowSpontaneous;
    descriptor.deviceLostCallbackInfo.callback = forward_lost;
    descriptor.deviceLostCallbackInfo.userdata1 = userdata;
}

}  // namespace qv::gpu
