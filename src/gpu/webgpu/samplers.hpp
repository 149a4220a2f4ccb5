// Samplers from plain descriptions. The engine's deterministic filter switch lives
// above this layer: callers pass a description through it (context's
// deterministic_sampler) before creating the sampler.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

struct SamplerSpec {
    std::string label;
    WGPUAddressMode address_u = WGPUAddressMode_ClampToEdge;
    WGPUAddressMode address_v = WGPUAddressMode_ClampToEdge;
    WGPUAddressMode address_w = WGPUAddressMode_ClampToEdge;
    WGPUFilterMode mag_filter = WGPUFilterMode_Nearest;
    WGPUFilterMode min_filter = WGPUFilterMode_Nearest;
    WGPUMipmapFilterMode mipmap_filter = WGPUMipmapFilterMode_Nearest;
    float lod_min = 0.0f;
    float lod_max = 32.0f;
    // Undefined: an ordinary sampler; anything else: a comparison sampler.
    WGPUCompareFunction compare = WGPUCompareFunction_Undefined;
    std::uint16_t max_anisotropy = 1;
};

// Clamped on every axis, the same filter for magnification, minification
// and (as its mipmap counterpart) between levels.
SamplerSpec clamped_sampler(std::string label, WGPUFilterMode filter);
// The same with every address mode `address`.
SamplerSpec sampler_with(std::string label, WGPUFilterMode filter, WGPUAddressMode address);

// A negative or inverted LOD range, an anisotropy of 0, or anisotropy above
// 1 without linear filtering everywhere is refused (InvalidArgument) before
// the device sees it; what the device refuses is a Render error.
Result<Sampler> create_sampler(const Device& device, const SamplerSpec& spec);

}  // namespace qv::gpu
