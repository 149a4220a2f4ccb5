#include "gpu/context/helper_device.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/util/engine_lock.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/parallel_chunks.hpp"

namespace qv::gpu::context {

namespace {

constexpr const char* kHelperLogTarget = "quarvex::core::gpu";
constexpr const char* kHelperLabel = "quarvex-helper-device";
constexpr const char* kShadingHelperLabel = "quarvex-shading-helper-device";

std::atomic<HelperDeviceUse> chosen_use{HelperDeviceUse::Automatic};

std::mutex helper_mutex;
// Guarded by helper_mutex. Never freed at exit, like the process context:
// the process drains its live devices before it exits (live_devices.hpp),
// and a static destructor could run after the GPU library is gone.
struct HelperSlot {
    gpu::DeviceContext* device = nullptr;
    std::atomic<bool> lost{false};
};
std::array<HelperSlot, 2> helpers;

}  // namespace

void set_helper_device_use(HelperDeviceUse use) noexcept { chosen_use.store(use, std::memory_order_relaxed); }

HelperDeviceUse helper_device_use() noexcept { return chosen_use.load(std::memory_order_relaxed); }

bool helper_device_pays(const GpuContext& ctx) noexcept {
    switch (helper_device_use()) {
        case HelperDeviceUse::Always: return true;
        case HelperDeviceUse::Never: return false;
        case HelperDeviceUse::Automatic: break;
    }
    // A helper's queue thread only runs beside the frame's when the process
    // may use a second CPU; on one, the helper's work (the maps' read-back
    // and upload, the shading warm-up's second compile of its program)
    // only adds to the frame's.
    return ctx.software_fallback && foundation::util::usable_thread_count() >= 2;
}

Result<HelperDevice> helper_device(const GpuContext& ctx, HelperRole role) {
    foundation::util::EngineLock lock(helper_mutex);
    HelperSlot& slot = helpers[role == HelperRole::Maps ? 0 : 1];
    gpu::DeviceContext*& helper = slot.device;
    std::atomic<bool>& helper_lost = slot.lost;
    if (helper && !helper_lost.load(std::memory_order_acquire)) return HelperDevice{helper->device(), helper->queue()};
    auto limits = ctx.device_context.limits();
    QV_TRY(limits);
    gpu::DeviceOptions options;
    options.label = role == HelperRole::Maps ? kHelperLabel : kShadingHelperLabel;
    options.required_features = ctx.device_context.features();
    options.required_limits = *limits;
    // What the helper device reports on its own concerns only the work on
    // it, whose calls return their own errors: a log line, never a record
    // against the process context.
    options.on_uncaptured_error = [](gpu::GpuErrorType, std::string_view message) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kHelperLogTarget, [&] {
            return "helper device uncaptured error: " + std::string(message);
        });
    };
    options.on_lost = [&helper_lost](gpu::DeviceLostReason reason, std::string_view message) {
        helper_lost.store(true, std::memory_order_release);
        foundation::util::log::record(foundation::util::log::Level::Warn, kHelperLogTarget, [&] {
            return "helper device lost (" + std::string(gpu::display_name(reason)) + "): " + std::string(message);
        });
    };
    auto device = gpu::request_device(ctx.adapter, std::move(options));
    if (!device) return unexpected(std::move(device).error().with_context("Failed to open the helper device"));
    // A lost device's objects are worth nothing; what still holds the old
    // device keeps its own reference.
    delete std::exchange(helper, new gpu::DeviceContext(std::move(*device)));
    helper_lost.store(false, std::memory_order_release);
    return HelperDevice{helper->device(), helper->queue()};
}

}  // namespace qv::gpu::context
