/*
 * Swaps filters for nearest while deterministic_mode() is on and otherwise returns the caller's
 * choice unchanged.
 */
#include "gpu/context/deterministic_filters.hpp"

#include "gpu/context/environment.hpp"

namespace qv::gpu::context {

WGPUFilterMode deterministic_filter(WGPUFilterMode wanted) {
    return deterministic_mode() ? WGPUFilterMode_Nearest : wanted;
}

WGPUMipmapFilterMode deterministic_mipmap_filter(WGPUMipmapFilterMode wanted) {
    return deterministic_mode() ? WGPUMipmapFilterMode_Nearest : wanted;
}

gpu::SamplerSpec deterministic_sampler(gpu::SamplerSpec wanted) {
    if (!deterministic_mode()) return wanted;
    wanted.mag_filter = WGPUFilterMode_Nearest;
    wanted.min_filter = WGPUFilterMode_Nearest;
    wanted.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    // WebGPU accepts anisotropy above 1 only when all three filters are linear, so a larger value
    // would make this sampler invalid.
    wanted.max_anisotropy = 1;
    return wanted;
}

}  // namespace qv::gpu::context
