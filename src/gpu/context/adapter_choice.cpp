/*
 * Ranks adapters for deterministic mode and decides which of them it may use. The context code
 * takes the front of preference_order and then asks deterministic_refusal about that one adapter.
 * Ranking only orders and drops nothing, so a software adapter can still come first when it is
 * alone.
 */
#include "gpu/context/adapter_choice.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <tuple>

#include "foundation/util/unicode_text.hpp"

namespace qv::gpu::context {

namespace {

int device_type_rank(gpu::DeviceType type) {
    switch (type) {
        case gpu::DeviceType::DiscreteGpu: return 0;
        case gpu::DeviceType::IntegratedGpu: return 1;
        case gpu::DeviceType::Other: return 2;
        case gpu::DeviceType::VirtualGpu: return 3;
        case gpu::DeviceType::Cpu: return 4;
    }
    // A value outside the enumerators ranks with Other.
    return 2;
}

// Finds a marker anywhere in the name, whatever its ASCII case: "VirtIO GPU" matches "virtio".
bool names_a_hypervisor(std::string_view adapter_name) {
    const std::string lowered = foundation::util::ascii_lower(adapter_name);
    for (std::string_view marker : {"paravirtual", "virtio", "vmware", "virtualbox", "qxl"}) {
        if (lowered.find(marker) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::vector<std::size_t> preference_order(const std::vector<gpu::AdapterInfo>& adapters) {
    std::vector<std::size_t> order(adapters.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The type decides first, so a discrete adapter with a high vendor id still precedes an
    // integrated one with a low id.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = adapters[a];
        const auto& y = adapters[b];
        // std::string compares as unsigned bytes through char_traits, and a
        // proper prefix sorts first.
        return std::tuple(device_type_rank(x.device_type), x.vendor, x.device, std::string_view(x.name)) <
               std::tuple(device_type_rank(y.device_type), y.vendor, y.device, std::string_view(y.name));
    });
    return order;
}

std::optional<std::string> deterministic_refusal(const gpu::AdapterInfo& info, bool software_fallback) {
    // Tested before the device type, so a fallback CPU adapter is called software and not
    // virtualised.
    if (software_fallback) return std::string("software rasterizer");
    const bool hardware_kind = info.device_type == gpu::DeviceType::IntegratedGpu ||
                               info.device_type == gpu::DeviceType::DiscreteGpu;
    // The name is checked as well because a virtual adapter may report a hardware type. Other,
    // VirtualGpu and Cpu are refused whatever their name.
    if (!hardware_kind || names_a_hypervisor(info.name)) return std::string("hypervisor-virtualized GPU");
    return std::nullopt;
}

}  // namespace qv::gpu::context
