/*
 * Wraps the wgpu-native adapter calls, reached through the loaded function table, in owning
 * handles and plain C++ values. Enumeration and the property queries return directly, whereas a
 * request is answered through a C callback: the callback packs its arguments into a one-shot slot,
 * and the requester pumps instance events until that slot is ready or the time runs out.
 */
#include "gpu/webgpu/adapter.hpp"

#include <chrono>

#include "gpu/webgpu/callback_failures.hpp"
#include "gpu/webgpu/native_enums.hpp"
#include "gpu/webgpu/native_limits.hpp"
#include "gpu/webgpu/one_shot.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {
namespace {

// Adapter requests answer at once in wgpu-native; the bound only keeps a
// misbehaving library from hanging the caller.

WGPUPowerPreference to_native(PowerPreference preference) {
    switch (preference) {
        case PowerPreference::LowPower: return WGPUPowerPreference_LowPower;
        case PowerPreference::HighPerformance: return WGPUPowerPreference_HighPerformance;
        case PowerPreference::Undefined: break;
    }
    return WGPUPowerPreference_Undefined;
}

// Carries the callback's arguments to the requester; the text is a copy because the string view is
// valid only during the callback, and the adapter is a raw handle that the receiver must take
// over.
struct AdapterReply {
    WGPURequestAdapterStatus status;
    WGPUAdapter adapter;
    std::string message;
};

// The adapter is delivered even when its message cannot be copied, so that
// the caller owns (and releases) it.
void on_adapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message,
                void* userdata1, void*) noexcept {
    AdapterReply reply{status, adapter, {}};
    // The copy can throw, and an exception leaving this noexcept function would end the process,
    // so it is caught and travels beside the reply.
    std::exception_ptr failure = run_guarded([&] { reply.message = to_string(message); });
    OneShot<AdapterReply>::deliver(userdata1, std::move(reply), std::move(failure));
}

}  // namespace

Result<std::vector<Adapter>> enumerate_adapters(const Instance& instance, BackendSet backends) {
    std::vector<Adapter> adapters;
    // An empty native mask means "all backends", so an empty set stops here.
    if (backends.empty()) return adapters;
    const Api& a = loaded_api();
    WGPUInstanceEnumerateAdapterOptions options{};
    options.backends = to_native_backends(backends);
    std::vector<WGPUAdapter> raw(a.wgpuInstanceEnumerateAdapters(instance.get(), &options, nullptr));
    if (raw.empty()) return adapters;
    // The first call, given no array, returns only the count. The second fills the array and its
    // own count decides the final size: 3 announced but 2 written leaves 2 entries.
    raw.resize(a.wgpuInstanceEnumerateAdapters(instance.get(), &options, raw.data()));
    adapters.reserve(raw.size());
    for (WGPUAdapter adapter : raw)
        if (adapter != nullptr) adapters.emplace_back(adapter);
    return adapters;
}

Result<std::optional<Adapter>> request_adapter(const Instance& instance,
                                                     const AdapterRequest& request) {
    const Api& a = loaded_api();
    WGPURequestAdapterOptions options = WGPU_REQUEST_ADAPTER_OPTIONS_INIT;
    options.powerPreference = to_native(request.power_preference);
    options.forceFallbackAdapter = request.force_fallback ? WGPU_TRUE : WGPU_FALSE;
    if (request.compatible_surface) options.compatibleSurface = request.compatible_surface->get();

    OneShot<AdapterReply> reply;
    WGPURequestAdapterCallbackInfo callback = WGPU_REQUEST_ADAPTER_CALLBACK_INFO_INIT;
    // In this mode the callback may run inside the request itself or during a later event pump;
    // the ready check copes with both.
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = on_adapter;
    callback.userdata1 = reply.userdata();
    a.wgpuInstanceRequestAdapter(instance.get(), &options, callback);

    const bool answered = pump_until([&] { a.wgpuInstanceProcessEvents(instance.get()); },
                                     [&] { return reply.ready(); }, kRequestTimeout);
    if (!answered) return unexpected(Error::device("adapter request got no answer from wgpu-native"));

    AdapterReply result = *reply.take();
    // Takes ownership before any check, so each return below releases the handle unless it is
    // handed to the caller.
    Adapter adapter(result.adapter);
    if (auto failure = reply.failure())
        return unexpected(callback_failure_error(failure, "answering an adapter request"));
    switch (result.status) {
        case WGPURequestAdapterStatus_Success:
            return std::optional<Adapter>(std::move(adapter));
        case WGPURequestAdapterStatus_Unavailable:
            return std::optional<Adapter>();
        default:
            return unexpected(Error::device("adapter request failed: " + result.message));
    }
}

Result<AdapterInfo> adapter_info(const Adapter& adapter) {
    const Api& a = loaded_api();
    WGPUAdapterInfo native = WGPU_ADAPTER_INFO_INIT;
    if (a.wgpuAdapterGetInfo(adapter.get(), &native) != WGPUStatus_Success)
        return unexpected(Error::device("wgpu-native could not describe the adapter"));
    AdapterInfo info;
    info.name = to_string(native.device);
    info.vendor = native.vendorID;
    info.device = native.deviceID;
    info.device_type = device_type_from_native(native.adapterType);
    // The native vendor text fills the driver field, while the numeric vendor id went into
    // `vendor` above.
    info.driver = to_string(native.vendor);
    info.driver_info = to_string(native.description);
    info.backend = backend_from_native(native.backendType);
    // Frees the strings the views point to, so it must follow the copies.
    a.wgpuAdapterInfoFreeMembers(native);
    return info;
}

Result<Limits> adapter_limits(const Adapter& adapter) {
    return query_limits("adapter", [&](WGPULimits& limits) {
        return loaded_api().wgpuAdapterGetLimits(adapter.get(), &limits);
    });
}

// Unlike the limits query, this native call reports no status, so there is no error to return.
FeatureList adapter_features(const Adapter& adapter) {
    return query_features([&](WGPUSupportedFeatures& features) {
        loaded_api().wgpuAdapterGetFeatures(adapter.get(), &features);
    });
}

bool adapter_has_feature(const Adapter& adapter, WGPUFeatureName feature) {
    return loaded_api().wgpuAdapterHasFeature(adapter.get(), feature) != WGPU_FALSE;
}

}  // namespace qv::gpu
