// Reading limits out of, and writing them into, wgpu-native's pair of
// chained limit structs; private to the GPU layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/library.hpp"
#include "gpu/webgpu/limits.hpp"
#include "webgpu.h"
#include "wgpu.h"

namespace qv::gpu {

// A WGPULimits with WGPUNativeLimits chained behind it. Not copyable: the
// chain points into the object itself.
struct NativeLimitsChain {
    WGPULimits standard = WGPU_LIMITS_INIT;
    WGPUNativeLimits native = WGPU_NATIVE_LIMITS_INIT;

    NativeLimitsChain() { standard.nextInChain = &native.chain; }
    explicit NativeLimitsChain(const Limits& limits);
    NativeLimitsChain(const NativeLimitsChain&) = delete;
    NativeLimitsChain& operator=(const NativeLimitsChain&) = delete;

    Limits to_limits() const;
};

// The one way limits are read, for adapters and devices alike: `fill` is
// the object's getter applied to the chain's standard struct.
template <class Fill>
Result<Limits> query_limits(std::string_view owner, Fill&& fill) {
    NativeLimitsChain chain;
    if (fill(chain.standard) != WGPUStatus_Success)
        return unexpected(Error::device("wgpu-native could not report the " + std::string(owner) + "'s limits"));
    return chain.to_limits();
}

// The same for the features an adapter or device supports.
template <class Fill>
std::vector<WGPUFeatureName> query_features(Fill&& fill) {
    WGPUSupportedFeatures supported = WGPU_SUPPORTED_FEATURES_INIT;
    fill(supported);
    std::vector<WGPUFeatureName> features(supported.features, supported.features + supported.featureCount);
    loaded_api().wgpuSupportedFeaturesFreeMembers(supported);
    return features;
}

}  // namespace qv::gpu
