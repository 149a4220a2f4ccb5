// Reports the first adapter a backend set offers, without creating the
// process GPU context.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/backend.hpp"

namespace qv::gpu::diagnostics {

struct ProbeFound {
    gpu::AdapterInfo adapter;
    bool software_fallback = false;
};

struct ProbeNoAdapter {
    std::string reason;
    std::string remediation;
};

using ProbeOutcome = std::variant<ProbeFound, ProbeNoAdapter>;

// The backend a probe request names: nullopt for "all backends".
struct ProbeRequest {
    std::optional<gpu::Backend> backend;
    // The argument as the caller wrote it, quoted back in the no-adapter reason.
    std::optional<std::string> as_written;
};

// Parses a caller's backend name (ASCII letters lowered, nothing trimmed). A
// name of no backend is refused: "unrecognized GPU backend \"x\"; expected
// vulkan|dx12|metal|gl|webgpu", quoting the lowered text.
Result<gpu::Backend> parse_probe_backend(std::string_view text);

// Reports the process context's adapter when the context exists (except for
// the browser backend); otherwise probes a throw-away instance restricted to
// the request's backends and reports its first adapter. Only loading the WebGPU library or creating the
// instance can fail; finding no adapter is an outcome, not an error.
Result<ProbeOutcome> probe_devices(const ProbeRequest& request);

// The backend set a probe of the given backend looks at.
gpu::BackendSet probe_backend_set(std::optional<gpu::Backend> backend);

}  // namespace qv::gpu::diagnostics
