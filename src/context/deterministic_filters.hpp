// The deterministic filter switch: in deterministic mode every sampler
// filters with nearest texels, since linear filtering is where devices are
// allowed to differ in their low bits.
#pragma once

#include "webgpu.h"

namespace qv::context {

WGPUFilterMode deterministic_filter(WGPUFilterMode wanted);
WGPUMipmapFilterMode deterministic_mipmap_filter(WGPUMipmapFilterMode wanted);

}  // namespace qv::context
