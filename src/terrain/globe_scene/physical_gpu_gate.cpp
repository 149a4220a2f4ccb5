#include "terrain/globe_scene/physical_gpu_gate.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/util/debug_text.hpp"

namespace qv::terrain::globe_scene {

namespace {

constexpr std::uint32_t kNvidiaVendor = 0x10DE;

bool name_mentions_nvidia(const std::string& name) {
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("nvidia") != std::string::npos;
}

// "0x" and lower-case hexadecimal digits, at least four of them.
std::string gate_vendor_text(std::uint32_t vendor) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%04x", static_cast<unsigned>(vendor));
    return digits;
}

}  // namespace

bool physical_gpu_gate_requested() {
    const char* value = std::getenv(kPhysicalGpuGateVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

Result<void, std::string> check_physical_gpu_adapter(const MetricsAdapter& adapter, bool software_adapter) {
    const bool physical = adapter.vendor == kNvidiaVendor && name_mentions_nvidia(adapter.name) &&
                          adapter.backend == "Vulkan" && adapter.device_type == "DiscreteGpu" && !software_adapter;
    // Every failing check reports the same text, so the order of the checks
    // shows only in which one a reader of the message looks at first.
    if (physical) return {};
    return unexpected(std::string(
               "QUARVEX_RUN_RIDEV_GPU=1 requires a physical NVIDIA Vulkan discrete adapter with "
               "software_fallback=false; got name=") +
           foundation::util::debug_quote(adapter.name) + " vendor=" + gate_vendor_text(adapter.vendor) +
           " backend=" + adapter.backend + " type=" + adapter.device_type +
           " software_fallback=" + (software_adapter ? "true" : "false"));
}

}  // namespace qv::terrain::globe_scene
