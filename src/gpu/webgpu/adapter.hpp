// Finding adapters (physical devices behind a backend) and asking what they
// are and what they can do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/limits.hpp"

namespace qv::gpu {

enum class PowerPreference : std::uint8_t { Undefined, LowPower, HighPerformance };

struct AdapterRequest {
    PowerPreference power_preference = PowerPreference::Undefined;
    // Only a software (fallback) adapter will do.
    bool force_fallback = false;
    // An adapter that can present to this window surface (none: any).
    const Surface* compatible_surface = nullptr;
};

struct AdapterInfo {
    std::string name;         // the device's own name
    std::uint32_t vendor = 0; // PCI vendor id (0 when the backend has none)
    std::uint32_t device = 0; // PCI device id
    DeviceType device_type = DeviceType::Other;
    std::string driver;       // driver name
    std::string driver_info;  // driver version and details
    Backend backend = Backend::Empty;
};

// Standard and wgpu-native feature names, as the device descriptor takes them.
using FeatureList = std::vector<WGPUFeatureName>;

// Every adapter of the instance on the given backends (none for an empty set).
Result<std::vector<Adapter>> enumerate_adapters(const Instance& instance, BackendSet backends);

// The adapter the instance would pick; empty when none fits.
Result<std::optional<Adapter>> request_adapter(const Instance& instance,
                                                     const AdapterRequest& request = {});

Result<AdapterInfo> adapter_info(const Adapter& adapter);
Result<Limits> adapter_limits(const Adapter& adapter);
FeatureList adapter_features(const Adapter& adapter);
bool adapter_has_feature(const Adapter& adapter, WGPUFeatureName feature);

// Per-format sample-count support is not offered: this WebGPU API has no
// query for it (WebGPU itself promises counts 1 and 4 for multisample-capable
// formats).

}  // namespace qv::gpu
