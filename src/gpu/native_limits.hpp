// Reading limits out of, and writing them into, wgpu-native's pair of
// chained limit structs; private to the GPU layer.
#pragma once

#include "gpu/limits.hpp"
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

}  // namespace qv::gpu
