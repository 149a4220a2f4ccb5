// The capability fingerprint of the process device, as every cached render
// keys its passes by: what a stored pass output may depend on besides its
// inputs (optional features, six limits, the backend, the shader compiler
// and translator).
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/context/gpu_context.hpp"
#include "repro/render_cache/fingerprint.hpp"

namespace qv::render::device_fingerprint {

// The context's wanted optional capabilities, six device limits, the
// backend's lower-case name, the shader-compiler label and the translator's
// validation and version.
Result<repro::render_cache::CapabilityFingerprint> device_capability_fingerprint(const gpu::context::GpuContext& context);

}  // namespace qv::render::device_fingerprint
