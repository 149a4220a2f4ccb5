// determinism_probe: the two determinism canaries run on the process GPU
// context's device, with their digests, raw bytes and shader digests beside
// the adapter's identity.
#include "gpu/context/gpu_context.hpp"
#include "gpu/determinism/canaries.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::py::diagnostics {

namespace {

// Runs the arithmetic canary and then the raster canary on the process device, and returns their
// digests and bytes in one dictionary. A failure in either raises before the dictionary is made,
// so a returned status is ok only after both have run. The adapter's identity is added last and is
// optional.
constexpr const char* kProbeProse =
    "Run the arithmetic canary on the ACTIVE adapter and report the probe hash\n"
    "plus adapter evidence. The identical WGSL also runs in browser WebGPU\n"
    "(tools/determinism_browser/det_probe.js), so `probe_sha256` is a real\n"
    "executed arithmetic-identity leg across native and browser implementations.";

pyb::dict determinism_probe() {
    const auto* ctx = unwrap(gpu::context::try_ctx());
    const auto probe = unwrap(gpu::determinism::run_det_probe_on(ctx->device(), ctx->queue()));
    // The context is looked up again, so the raster canary uses whatever context is current after
    // the first run instead of the earlier pointer.
    ctx = unwrap(gpu::context::try_ctx());
    const auto raster = unwrap(gpu::determinism::run_det_raster_on(ctx->device(), ctx->queue()));

    pyb::dict d;
    d["status"] = "ok";
    d["probe_sha256"] = probe.sha256;
    d["probe_bytes_hex"] = foundation::crypto::to_hex(probe.bytes);
    d["raster_sha256"] = raster.sha256;
    d["raster_bytes_hex"] = foundation::crypto::to_hex(raster.bytes);
    // The digest covers the WGSL source text, not the output. Two reports with equal shader
    // digests but different probe digests ran the same source and got different bytes.
    d["wgsl_sha256"] = foundation::crypto::to_hex(foundation::crypto::sha256(gpu::determinism::det_probe_shader_source()));
    d["raster_wgsl_sha256"] = foundation::crypto::to_hex(foundation::crypto::sha256(gpu::determinism::det_raster_shader_source()));
    // This part does not use unwrap: if there is no context or the adapter query fails, the eight
    // keys below are absent and the canary results are still returned. Readers must not assume
    // that the keys exist.
    if (const auto* existing = gpu::context::existing_ctx()) {
        if (auto info = gpu::adapter_info(existing->adapter)) {
            d["adapter_name"] = info->name;
            d["adapter_vendor"] = info->vendor;
            d["adapter_device"] = info->device;
            d["adapter_device_type"] = std::string(gpu::display_name(info->device_type));
            d["adapter_backend"] = std::string(gpu::display_name(info->backend));
            d["adapter_driver"] = info->driver;
            d["adapter_driver_info"] = info->driver_info;
            d["software_fallback"] = existing->software_fallback;
        }
    }
    return d;
}

}  // namespace

void contribute_determinism_probe(BindingCatalog& catalog) {
    add_nullary_function(catalog, "determinism_probe", &determinism_probe, kProbeProse);
}

}  // namespace qv::py::diagnostics
