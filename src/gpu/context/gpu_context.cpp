#include "gpu/context/gpu_context.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "gpu/context/adapter_choice.hpp"
#include "gpu/context/binding_limits.hpp"
#include "gpu/context/deterministic_limits.hpp"
#include "gpu/context/environment.hpp"
#include "foundation/core/degradation.hpp"
#include "gpu/double_float/selftest.hpp"
#include "gpu/determinism/admission.hpp"
#include "gpu/webgpu/callback_failures.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/library.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "foundation/util/engine_lock.hpp"
#include "foundation/util/log.hpp"

namespace qv::gpu::context {

namespace {

constexpr const char* kLogTarget = "quarvex::core::gpu";
constexpr const char* kDeviceLabel = "quarvex-device";

std::mutex creation_mutex;
std::atomic<const GpuContext*> published{nullptr};

std::mutex poison_mutex;
std::optional<std::string> poison;
// Set before the text above is made, which needs memory: a loss reported
// while memory runs out still poisons the process.
std::atomic<bool> device_lost{false};

const std::string kBothVariables = std::string(kBackendListVariable) + "/" + kSingleBackendVariable;

std::string backend_name(gpu::Backend b) { return std::string(gpu::display_name(b)); }

// wgpu's own instance switches: set and not "0" turns the flag on.
std::optional<bool> layer_switch(const char* name) {
    const auto value = read_environment_text(name);
    if (!value) return std::nullopt;
    return *value != "0";
}

Error no_adapter_error(gpu::BackendSet tried) {
    std::string note;
    auto value = read_environment_text(kBackendListVariable);
    if (!value) value = read_environment_text(kSingleBackendVariable);
    note = value ? kBothVariables + " set to '" + *value + "'" : kBothVariables + " not set";
    return Error::device(
        "No suitable GPU adapter found (backends tried: " + tried.debug_text() + "; " + note +
        "). A hardware adapter was not found and the software fallback adapter is also unavailable. Verify GPU "
        "drivers are installed, pin a backend via " + std::string(kBackendListVariable) +
        " (vulkan|dx12|metal|gl), or install a software rasterizer for headless use (Windows ships WARP; on "
        "Linux install Mesa's lavapipe).");
}

struct ChosenAdapter {
    gpu::Adapter adapter;
    bool fallback = false;
};

Result<std::optional<ChosenAdapter>> fallback_request(const gpu::Instance& instance) {
    auto found = gpu::request_adapter(instance, {gpu::PowerPreference::LowPower, true});
    if (!found) return unexpected(std::move(found).error());
    if (!*found) return std::optional<ChosenAdapter>();
    return std::optional<ChosenAdapter>(ChosenAdapter{std::move(**found), true});
}

Result<std::optional<ChosenAdapter>> choose_adapter(const gpu::Instance& instance, gpu::BackendSet backends,
                                                          bool deterministic) {
    if (deterministic) {
        auto adapters = gpu::enumerate_adapters(instance, backends);
        if (!adapters) return unexpected(std::move(adapters).error());
        std::vector<gpu::AdapterInfo> infos;
        for (const auto& a : *adapters) {
            auto info = gpu::adapter_info(a);
            if (!info) return unexpected(std::move(info).error());
            infos.push_back(std::move(*info));
        }
        if (!infos.empty()) {
            const auto order = preference_order(infos);
            return std::optional<ChosenAdapter>(ChosenAdapter{std::move((*adapters)[order.front()]), false});
        }
        return fallback_request(instance);
    }
    // Low power first: integrated GPUs are what the engine prefers by default.
    auto found = gpu::request_adapter(instance, {gpu::PowerPreference::LowPower, false});
    if (!found) return unexpected(std::move(found).error());
    if (*found) return std::optional<ChosenAdapter>(ChosenAdapter{std::move(**found), false});
    return fallback_request(instance);
}

Result<void> admit_deterministic(const gpu::AdapterInfo& info, bool software_fallback) {
    if (auto refusal = deterministic_refusal(info, software_fallback); refusal && !deterministic_allow_software()) {
        return unexpected(Error::device(
            "QUARVEX_DETERMINISTIC: only a " + *refusal + " adapter is available ('" + info.name + "', " +
            backend_name(info.backend) +
            " backend). Such an adapter is a different \"vendor\" and its hash would not be comparable to hardware "
            "goldens; refusing to render. Run on a host with a physical GPU for this backend, or set "
            "QUARVEX_DETERMINISTIC_ALLOW_SOFTWARE=1 to explicitly measure this adapter as its own leg."));
    }
    auto pin = requested_backend_from_env();
    if (!pin) return unexpected(std::move(pin).error());
    if (!*pin) {
        return unexpected(
            Error::device("QUARVEX_DETERMINISTIC requires " + kBothVariables + " to pin one backend"));
    }
    if ((*pin)->backend != info.backend) {
        return unexpected(Error::device(
            "QUARVEX_DETERMINISTIC: acquired adapter backend " + backend_name(info.backend) +
            " does not match the requested backend '" + (*pin)->value +
            "'. The backend must be locked before any queue submission; refusing to continue nondeterministically."));
    }
    return {};
}

// A creation that fails once its device exists releases that device, which
// counts as losing it. wgpu-native reports no loss for a released device,
// so the loss is reported here: the process is poisoned as for any loss.
Error release_failed_device(Error error) {
    report_device_loss(gpu::DeviceLostReason::Unknown, "device released after deterministic admission failed");
    return error;
}

void on_uncaptured_error(gpu::GpuErrorType, std::string_view message) {
    record_degradation("uncaptured_gpu_error", kLayerShortName, message);
    foundation::util::log::record(foundation::util::log::Level::Error, kLogTarget,
                [&] { return std::string(kLayerShortName) + " uncaptured error: " + std::string(message); });
}

Result<gpu::DeviceContext> request_context_device(const gpu::Adapter& adapter, const gpu::AdapterInfo& info,
                                                        CapabilitySet& caps, const gpu::Limits& limits,
                                                        gpu::FeatureList features) {
    auto make_options = [&](gpu::FeatureList wanted) {
        gpu::DeviceOptions options;
        options.label = kDeviceLabel;
        options.required_features = std::move(wanted);
        options.required_limits = limits;
        options.on_uncaptured_error = &on_uncaptured_error;
        options.on_lost = &report_device_loss;
        return options;
    };
    auto first = gpu::request_device(adapter, make_options(std::move(features)));
    if (first) return first;
    caps.downgrade_after_request_failure(first.error().message());
    auto second = gpu::request_device(adapter, make_options({}));
    if (second) return second;
    return unexpected(Error::device(
        "request_device failed for adapter '" + info.name + "' (" + backend_name(info.backend) +
        " backend): " + second.error().message() +
        ". Try updating GPU drivers, or pin a different backend via " + std::string(kBackendListVariable) +
        " (vulkan|dx12|metal|gl)."));
}

// The backends the environment allows.
Result<gpu::BackendSet> backends_to_try() {
    auto pin = requested_backend_from_env();
    if (!pin) return unexpected(std::move(pin).error());
    if (*pin) return gpu::BackendSet::of((*pin)->backend);
    if (deterministic_mode()) {
        return unexpected(Error::device(
            "QUARVEX_DETERMINISTIC is set but " + kBothVariables +
            " does not name a single backend (metal|vulkan|dx12|gl|webgpu). Deterministic mode requires an "
            "explicit backend pin BEFORE any GPU context creation."));
    }
    return gpu::BackendSet::all();
}

Result<GpuContext> create_context(gpu::BackendSet backends) {
    const bool deterministic = deterministic_mode();

    gpu::InstanceOptions instance_options;
    instance_options.backends = backends;
    if (auto v = layer_switch("WGPU_VALIDATION")) instance_options.flags.validation = *v;
    if (auto v = layer_switch("WGPU_DEBUG")) instance_options.flags.debug = *v;
    if (deterministic && backends == gpu::BackendSet::of(gpu::Backend::Dx12)) instance_options.flags.debug = true;
    auto instance = gpu::create_instance(instance_options);
    if (!instance) return unexpected(std::move(instance).error());

    auto chosen = choose_adapter(*instance, backends, deterministic);
    if (!chosen) return unexpected(std::move(chosen).error());
    if (!*chosen) return unexpected(no_adapter_error(backends));
    gpu::Adapter adapter = std::move((*chosen)->adapter);

    auto info = gpu::adapter_info(adapter);
    if (!info) return unexpected(std::move(info).error());
    const bool software_fallback = (*chosen)->fallback || info->device_type == gpu::DeviceType::Cpu;
    if (software_fallback) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kLogTarget, [&] {
            return "quarvex: no hardware GPU adapter found; using software fallback adapter '" + info->name + "' (" +
                   backend_name(info->backend) + " backend). Rendering will be slow.";
        });
    }

    if (deterministic) {
        auto admitted = admit_deterministic(*info, software_fallback);
        if (!admitted) return unexpected(std::move(admitted).error());
    }

    CapabilitySet caps = CapabilitySet::negotiate(gpu::optional_features_in(gpu::adapter_features(adapter)));
    gpu::Limits limits;
    gpu::FeatureList features;
    auto adapter_limits = gpu::adapter_limits(adapter);
    if (!adapter_limits) return unexpected(std::move(adapter_limits).error());
    if (deterministic) {
        caps.granted = FeatureSet();
        // The fixed envelope, widened only as far as the engine's largest
        // pipelines need, so deterministic runs can still draw terrain.
        limits = raise_binding_limits(deterministic_limits(), *adapter_limits);
    } else {
        limits = *adapter_limits;
        limits.max_storage_buffers_per_shader_stage = std::max(limits.max_storage_buffers_per_shader_stage, 8u);
        features = gpu::requestable_features(caps.granted);
        // Lets the device use the sample counts and storage formats the
        // adapter really supports (2x and 8x MSAA among them) instead of the
        // portable minimum; it is an enabler, not one of the reported features.
        if (gpu::adapter_has_feature(adapter, gpu::adapter_specific_formats_feature()))
            features.push_back(gpu::adapter_specific_formats_feature());
    }

    auto device = request_context_device(adapter, *info, caps, limits, std::move(features));
    if (!device) return unexpected(std::move(device).error());

    // Nothing renders on a device that cannot reproduce the reference bytes.
    // The software allowance skips them: an adapter admitted by it is
    // measured as its own leg, which the reference bytes do not describe.
    if (deterministic && !deterministic_allow_software()) {
        auto canaries =
            gpu::determinism::check_canaries(device->device(), device->queue(), *info, gpu::determinism::committed_goldens());
        if (!canaries) {
            { gpu::DeviceContext released = std::move(*device); }
            return unexpected(release_failed_device(std::move(canaries).error()));
        }
    }

    GpuContext ctx{std::move(*instance), std::move(*device), std::move(adapter),
                   deterministic ? "fxc" : std::string(kLayerShortName) + "-default", caps, software_fallback};

    // Double-float results are trusted only after the exactness self-test,
    // whose process-wide cell this device fills unless an earlier caller did.
    if (deterministic) {
        auto selftest = gpu::double_float::gpu::selftest_on(ctx.device(), ctx.queue(), *info);
        if (!selftest) {
            { gpu::DeviceContext released = std::move(ctx.device_context); }
            // A harness that could not run proves nothing about the device:
            // the self-test cell stays empty and the next call tries again,
            // so such a failure must not poison the process either.
            if (!gpu::double_float::gpu::latched_selftest()) return unexpected(std::move(selftest).error());
            return unexpected(release_failed_device(std::move(selftest).error()));
        }
    }
    return ctx;
}

}  // namespace

void report_device_loss(gpu::DeviceLostReason reason, std::string_view message) {
    // Poisoned first: what follows allocates, and may fail.
    device_lost.store(true, std::memory_order_release);
    const std::string reason_text(gpu::display_name(reason));
    {
        std::lock_guard lock(poison_mutex);
        if (!poison) poison = "device lost (" + reason_text + "): " + std::string(message);
    }
    record_degradation("device_lost", reason_text, message);
}

std::optional<std::string> poisoned_text() {
    std::lock_guard lock(poison_mutex);
    if (!poison && device_lost.load(std::memory_order_acquire)) return std::string("device lost");
    return poison;
}

const GpuContext* existing_ctx() noexcept { return published.load(std::memory_order_acquire); }

// What the device's handlers threw inside the GPU library's callbacks, where
// nothing could be thrown (gpu/webgpu/callback_failures.hpp), becomes a degradation
// record: the first failure's text and how many there were.
void record_callback_failures() {
    const gpu::UnclaimedCallbackFailures kept = gpu::take_unclaimed_callback_failures();
    if (kept.count == 0) return;
    const Error error = gpu::callback_failure_error(kept.first, "a handler of the GPU device failed");
    std::string consequence = error.full_text();
    if (kept.count > 1) consequence += " (and " + std::to_string(kept.count - 1) + " more failures)";
    record_degradation("gpu_callback_failed", kLayerShortName, consequence);
}

Result<const GpuContext*> try_ctx() {
    record_callback_failures();
    if (auto text = poisoned_text()) return unexpected(Error::device("GPU context poisoned: " + *text));
    if (const auto* ctx = existing_ctx()) return ctx;
    auto backends = backends_to_try();
    if (!backends) return unexpected(std::move(backends).error());
    // The library is found and opened before the creation lock is taken:
    // finding it may ask the Python package, which lets other threads run,
    // and one of them may be waiting for that lock with the interpreter lock
    // held.
    if (auto library = gpu::api(); !library) return unexpected(std::move(library).error());
    foundation::util::EngineLock lock(creation_mutex);
    if (const auto* ctx = existing_ctx()) return ctx;
    auto created = create_context(*backends);
    if (!created) return unexpected(std::move(created).error());
    // Never freed: renderers hold references to the context for the life of
    // the process, and releasing the device would count as losing it.
    const GpuContext* ctx = new GpuContext(std::move(*created));
    published.store(ctx, std::memory_order_release);
    return ctx;
}

}  // namespace qv::gpu::context
