#include "gpu/determinism/admission.hpp"

#include "gpu/determinism/canaries.hpp"

namespace qv::gpu::determinism {

namespace {

// The digests of the reference run on this project's CI adapter (lavapipe,
// Vulkan backend): the canaries' bytes there are the bytes every admitted
// device must reproduce. The probe seeds its barrier with the lane number,
// which a compiler can prove integral (so the barrier's operand provably 0):
// there the probe's bytes follow how the driver's optimiser treats the
// helpers' code shape, and move when the include's bodies are restructured
// even where their barriered results do not.
constexpr std::string_view kProbeGolden = "45cb0c02f9beea70b418924ba4591d5dad239515b777b1f5dd14c13d912687cd";
constexpr std::string_view kRasterGolden = "89145da8bb1a4824346a2ef665a1c98fea16a29d79adb1b27957b0b02dfc405b";

std::string where(const qv::gpu::AdapterInfo& adapter) {
    return "'" + adapter.name + "' (" + std::string(qv::gpu::display_name(adapter.backend)) + " backend)";
}

}  // namespace

CanaryGoldens committed_goldens() noexcept { return CanaryGoldens{kProbeGolden, kRasterGolden}; }

Result<void> check_canaries(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                  const qv::gpu::AdapterInfo& adapter, const CanaryGoldens& goldens) {
    auto probe = run_det_probe_on(device, queue);
    if (!probe) {
        return unexpected(Error::device("QUARVEX_DETERMINISTIC arithmetic canary failed on " + where(adapter) +
                                              ": " + probe.error().display()));
    }
    if (probe->sha256 != goldens.probe_sha256) {
        return unexpected(Error::device(
            "QUARVEX_DETERMINISTIC arithmetic canary mismatch on " + where(adapter) + ": probe_sha256 " +
            probe->sha256 + " does not equal the committed golden " + std::string(goldens.probe_sha256) +
            ". This backend/driver computes different bits than the pinned reference; refusing to run "
            "nondeterministically."));
    }
    auto raster = run_det_raster_on(device, queue);
    if (!raster) {
        return unexpected(Error::device("QUARVEX_DETERMINISTIC raster canary failed on " + where(adapter) +
                                              ": " + raster.error().display()));
    }
    if (raster->sha256 != goldens.raster_sha256) {
        return unexpected(Error::device(
            "QUARVEX_DETERMINISTIC raster canary mismatch on " + where(adapter) + ": raster_sha256 " +
            raster->sha256 + " does not equal the committed golden " + std::string(goldens.raster_sha256) +
            ". This backend/driver rasterizes different bits than the pinned reference; refusing to run "
            "nondeterministically."));
    }
    return {};
}

}  // namespace qv::gpu::determinism
