// The deterministic filter switch: in deterministic mode every sampler
// filters with nearest texels, since linear filtering is where devices are
// allowed to differ in their low bits. Samplers are made from a description passed
// through deterministic_sampler first.
#pragma once

#include "gpu/webgpu/samplers.hpp"

namespace qv::gpu::context {

WGPUFilterMode deterministic_filter(WGPUFilterMode wanted);
WGPUMipmapFilterMode deterministic_mipmap_filter(WGPUMipmapFilterMode wanted);

// The sampler description with every filter through the switch (and, filtering nearest,
// without anisotropy).
gpu::SamplerSpec deterministic_sampler(gpu::SamplerSpec wanted);

}  // namespace qv::gpu::context
