// The material virtual texture's atlas fallbacks: with block compression,
// three 4 x 4 blocks (albedo BC7 sRGB white, normal BC5 flat, mask BC7
// white); without it, one 1 x 1 white rgba8unorm-srgb texel. Each texture
// is "vt_atlas_fallback" with a 2D-array view "vt_atlas_fallback_view".
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::renderer {

inline constexpr std::uint32_t kAtlasFallbackCountWithBc = 3;

struct VtAtlasFallback {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
};

// The formats of the fallbacks, in order, for a device with or without BC.
std::vector<WGPUTextureFormat> vt_atlas_fallback_formats(bool block_compression);

// An encoder failure returns the encoder's own error.
Result<std::vector<VtAtlasFallback>> create_vt_atlas_fallbacks(const gpu::Device& device, const gpu::Queue& queue,
                                                               bool block_compression);

}  // namespace qv::terrain::renderer
