// Bytes a texture occupies, for the allocation ledger: whole texel blocks per
// mip level, times layers or depth, times samples.
#pragma once

#include <cstdint>

#include "gpu/webgpu/textures.hpp"

namespace qv::gpu::resources {

struct TexelBlock {
    std::uint32_t bytes;   // of one block (one texel for uncompressed formats)
    std::uint32_t width;   // block footprint in texels
    std::uint32_t height;
};

// The format's texel-block copy size and footprint; the depth formats that
// cannot be copied whole book 4 (Depth24Plus, Depth24PlusStencil8) or 8
// (Depth32FloatStencil8) bytes, the NV12 video format 4.
TexelBlock texel_block(WGPUTextureFormat format) noexcept;

// The sum over mip levels of ceil(w / bw) * ceil(h / bh) * depth-or-layers *
// block bytes, times the sample count; saturates at 2^64 - 1.
std::uint64_t texture_byte_size(const gpu::TextureSpec& spec) noexcept;

}  // namespace qv::gpu::resources
