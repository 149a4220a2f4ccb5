/*
 * Finds out which GPU adapter a backend choice leads to and whether it is a software one. A GPU
 * context that already exists is asked first; otherwise an instance is created for the probe and
 * its adapters are listed. The result separates an adapter found, no adapter (with a reason and
 * advice for the user) and a real error.
 */
#include "gpu/diagnostics/device_probe.hpp"

#include "gpu/context/gpu_context.hpp"
#include "foundation/util/debug_text.hpp"
#include "gpu/webgpu/instance.hpp"

namespace qv::gpu::diagnostics {

namespace {

// Only quoted in the advice text below; the probe does not read this variable.
constexpr const char* kBackendListSetting = "WGPU_BACKENDS";

// Changes A to Z only, whatever the locale, so the bytes of non-ASCII characters pass through
// untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

ProbeNoAdapter no_adapter(const ProbeRequest& request) {
    ProbeNoAdapter out;
    out.reason = "no GPU adapter (hardware or software) exposed for backends " +
                 probe_backend_set(request.backend).debug_text();
    if (request.as_written) out.reason += " (requested backend '" + *request.as_written + "')";
    // Appended piece by piece: chained operator+ on temporaries trips a false
    // -Warray-bounds in GCC 12 at -O2.
    out.remediation = "Verify GPU drivers are installed, pin a backend via ";
    out.remediation += kBackendListSetting;
    out.remediation += " (vulkan|dx12|metal|gl), or install a software rasterizer for headless use (Windows "
                       "ships WARP; on Linux install Mesa's lavapipe).";
    return out;
}

}  // namespace

Result<gpu::Backend> parse_probe_backend(std::string_view text) {
    std::string lowered = ascii_lower(text);
    if (lowered == "vulkan") return gpu::Backend::Vulkan;
    if (lowered == "metal") return gpu::Backend::Metal;
    if (lowered == "dx12") return gpu::Backend::Dx12;
    if (lowered == "gl") return gpu::Backend::Gl;
    if (lowered == "webgpu") return gpu::Backend::BrowserWebGpu;
    // Empty text ends here too. A caller who means every backend gives the probe nullopt instead
    // of parsing an empty name.
    return unexpected(Error::invalid_argument("unrecognized GPU backend " + foundation::util::debug_quote(lowered) +
                                              "; expected vulkan|dx12|metal|gl|webgpu"));
}

// The instance, the enumeration and the no-adapter message all take their set from here, so the
// message names the backends that were really searched.
gpu::BackendSet probe_backend_set(std::optional<gpu::Backend> backend) {
    return backend ? gpu::BackendSet::of(*backend) : gpu::BackendSet::all();
}

Result<ProbeOutcome> probe_devices(const ProbeRequest& request) {
    // A running context answers for itself, whichever backend was asked for;
    // only the browser backend is always probed afresh.
    if (request.backend != gpu::Backend::BrowserWebGpu) {
        // An empty optional compares unequal to a value, so a request for all backends takes this
        // path as well.
        if (const auto* ctx = gpu::context::existing_ctx()) {
            auto info = gpu::adapter_info(ctx->adapter);
            if (!info) return unexpected(std::move(info).error());
            return ProbeOutcome(ProbeFound{std::move(*info), ctx->software_fallback});
        }
    }
    const gpu::BackendSet backends = probe_backend_set(request.backend);
    gpu::InstanceOptions options;
    options.backends = backends;
    auto instance = gpu::create_instance(options);
    if (!instance) return unexpected(std::move(instance).error());
    auto adapters = gpu::enumerate_adapters(*instance, backends);
    if (!adapters) return unexpected(std::move(adapters).error());
    // Must come before front(), which is undefined on an empty list.
    if (adapters->empty()) return ProbeOutcome(no_adapter(request));
    auto info = gpu::adapter_info(adapters->front());
    if (!info) return unexpected(std::move(info).error());
    ProbeFound found{std::move(*info), false};
    // Read from found because info has been moved from. With no context flag to consult, a CPU
    // device type is what marks a software adapter.
    found.software_fallback = found.adapter.device_type == gpu::DeviceType::Cpu;
    return ProbeOutcome(std::move(found));
}

}  // namespace qv::gpu::diagnostics
