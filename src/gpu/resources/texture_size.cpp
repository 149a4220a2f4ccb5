/*
 * Estimates the memory of a texture from its description alone, without a device. The format gives
 * a block size and footprint, then each mip level's extents are shrunk, rounded up to whole blocks
 * and multiplied out, and the levels are summed and multiplied by the sample count. The arithmetic
 * is 64-bit and saturating, so an absurd description yields a huge number instead of a small
 * wrapped one. The functions keep no state and call no GPU API.
 */
#include "gpu/resources/texture_size.hpp"

#include "foundation/memory/saturating.hpp"

namespace qv::gpu::resources {
namespace {

// Rounds up, so a partly covered block counts whole: 10 texels in blocks of 4 give (10 + 3) / 4 =
// 3. The 64-bit parameter keeps the addition from wrapping for 32-bit extents. The block must not
// be zero, which holds for each footprint texel_block returns.
std::uint64_t blocks(std::uint64_t texels, std::uint32_t block) { return (texels + block - 1) / block; }

// Extent of a mip level: halved once per level, rounded down, but at least 1. An extent of 5 gives
// 5, 2, 1, 1 and so on; an extent of 0 also counts as 1.
std::uint32_t shifted(std::uint32_t extent, std::uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so these levels are answered
    // before the shift.
    if (level >= 32) return 1;
    const std::uint32_t value = extent >> level;
    return value == 0 ? 1 : value;
}

}  // namespace

TexelBlock texel_block(WGPUTextureFormat format) noexcept {
    // Switching on the integer lets the NV12 label, which belongs to a separate native
    // enumeration, stand beside the standard ones. A format without a label here lands in the
    // default branch and is booked at 4 bytes per texel.
    switch (static_cast<std::uint32_t>(format)) {
        case WGPUTextureFormat_R8Unorm:
        case WGPUTextureFormat_R8Snorm:
        case WGPUTextureFormat_R8Uint:
        case WGPUTextureFormat_R8Sint:
        case WGPUTextureFormat_Stencil8:
            return {1, 1, 1};
        case WGPUTextureFormat_R16Unorm:
        case WGPUTextureFormat_R16Snorm:
        case WGPUTextureFormat_R16Uint:
        case WGPUTextureFormat_R16Sint:
        case WGPUTextureFormat_R16Float:
        case WGPUTextureFormat_RG8Unorm:
        case WGPUTextureFormat_RG8Snorm:
        case WGPUTextureFormat_RG8Uint:
        case WGPUTextureFormat_RG8Sint:
        case WGPUTextureFormat_Depth16Unorm:
            return {2, 1, 1};
        case WGPUTextureFormat_R32Float:
        case WGPUTextureFormat_R32Uint:
        case WGPUTextureFormat_R32Sint:
        case WGPUTextureFormat_RG16Unorm:
        case WGPUTextureFormat_RG16Snorm:
        case WGPUTextureFormat_RG16Uint:
        case WGPUTextureFormat_RG16Sint:
        case WGPUTextureFormat_RG16Float:
        case WGPUTextureFormat_RGBA8Unorm:
        case WGPUTextureFormat_RGBA8UnormSrgb:
        case WGPUTextureFormat_RGBA8Snorm:
        case WGPUTextureFormat_RGBA8Uint:
        case WGPUTextureFormat_RGBA8Sint:
        case WGPUTextureFormat_BGRA8Unorm:
        case WGPUTextureFormat_BGRA8UnormSrgb:
        case WGPUTextureFormat_RGB10A2Uint:
        case WGPUTextureFormat_RGB10A2Unorm:
        case WGPUTextureFormat_RG11B10Ufloat:
        case WGPUTextureFormat_RGB9E5Ufloat:
        case WGPUTextureFormat_Depth32Float:
        case WGPUTextureFormat_Depth24Plus:
        case WGPUTextureFormat_Depth24PlusStencil8:
        case WGPUNativeTextureFormat_NV12:
            return {4, 1, 1};
        case WGPUTextureFormat_RG32Float:
        case WGPUTextureFormat_RG32Uint:
        case WGPUTextureFormat_RG32Sint:
        case WGPUTextureFormat_RGBA16Unorm:
        case WGPUTextureFormat_RGBA16Snorm:
        case WGPUTextureFormat_RGBA16Uint:
        case WGPUTextureFormat_RGBA16Sint:
        case WGPUTextureFormat_RGBA16Float:
        case WGPUTextureFormat_Depth32FloatStencil8:
            return {8, 1, 1};
        case WGPUTextureFormat_RGBA32Float:
        case WGPUTextureFormat_RGBA32Uint:
        case WGPUTextureFormat_RGBA32Sint:
            return {16, 1, 1};
        // Compressed formats are stored in whole blocks, so even a 1x1 mip level of these costs a
        // full 8 bytes.
        case WGPUTextureFormat_BC1RGBAUnorm:
        case WGPUTextureFormat_BC1RGBAUnormSrgb:
        case WGPUTextureFormat_BC4RUnorm:
        case WGPUTextureFormat_BC4RSnorm:
        case WGPUTextureFormat_ETC2RGB8Unorm:
        case WGPUTextureFormat_ETC2RGB8UnormSrgb:
        case WGPUTextureFormat_ETC2RGB8A1Unorm:
        case WGPUTextureFormat_ETC2RGB8A1UnormSrgb:
        case WGPUTextureFormat_EACR11Unorm:
        case WGPUTextureFormat_EACR11Snorm:
            return {8, 4, 4};
        case WGPUTextureFormat_BC2RGBAUnorm:
        case WGPUTextureFormat_BC2RGBAUnormSrgb:
        case WGPUTextureFormat_BC3RGBAUnorm:
        case WGPUTextureFormat_BC3RGBAUnormSrgb:
        case WGPUTextureFormat_BC5RGUnorm:
        case WGPUTextureFormat_BC5RGSnorm:
        case WGPUTextureFormat_BC6HRGBUfloat:
        case WGPUTextureFormat_BC6HRGBFloat:
        case WGPUTextureFormat_BC7RGBAUnorm:
        case WGPUTextureFormat_BC7RGBAUnormSrgb:
        case WGPUTextureFormat_ETC2RGBA8Unorm:
        case WGPUTextureFormat_ETC2RGBA8UnormSrgb:
        case WGPUTextureFormat_EACRG11Unorm:
        case WGPUTextureFormat_EACRG11Snorm:
        case WGPUTextureFormat_ASTC4x4Unorm:
        case WGPUTextureFormat_ASTC4x4UnormSrgb:
            return {16, 4, 4};
        // The remaining ASTC formats all use 16-byte blocks and differ in footprint alone. A
        // 100x50 level at 12x12 needs 9 * 5 = 45 blocks, or 720 bytes.
        case WGPUTextureFormat_ASTC5x4Unorm:
        case WGPUTextureFormat_ASTC5x4UnormSrgb:
            return {16, 5, 4};
        case WGPUTextureFormat_ASTC5x5Unorm:
        case WGPUTextureFormat_ASTC5x5UnormSrgb:
            return {16, 5, 5};
        case WGPUTextureFormat_ASTC6x5Unorm:
        case WGPUTextureFormat_ASTC6x5UnormSrgb:
            return {16, 6, 5};
        case WGPUTextureFormat_ASTC6x6Unorm:
        case WGPUTextureFormat_ASTC6x6UnormSrgb:
            return {16, 6, 6};
        case WGPUTextureFormat_ASTC8x5Unorm:
        case WGPUTextureFormat_ASTC8x5UnormSrgb:
            return {16, 8, 5};
        case WGPUTextureFormat_ASTC8x6Unorm:
        case WGPUTextureFormat_ASTC8x6UnormSrgb:
            return {16, 8, 6};
        case WGPUTextureFormat_ASTC8x8Unorm:
        case WGPUTextureFormat_ASTC8x8UnormSrgb:
            return {16, 8, 8};
        case WGPUTextureFormat_ASTC10x5Unorm:
        case WGPUTextureFormat_ASTC10x5UnormSrgb:
            return {16, 10, 5};
        case WGPUTextureFormat_ASTC10x6Unorm:
        case WGPUTextureFormat_ASTC10x6UnormSrgb:
            return {16, 10, 6};
        case WGPUTextureFormat_ASTC10x8Unorm:
        case WGPUTextureFormat_ASTC10x8UnormSrgb:
            return {16, 10, 8};
        case WGPUTextureFormat_ASTC10x10Unorm:
        case WGPUTextureFormat_ASTC10x10UnormSrgb:
            return {16, 10, 10};
        case WGPUTextureFormat_ASTC12x10Unorm:
        case WGPUTextureFormat_ASTC12x10UnormSrgb:
            return {16, 12, 10};
        case WGPUTextureFormat_ASTC12x12Unorm:
        case WGPUTextureFormat_ASTC12x12UnormSrgb:
            return {16, 12, 12};
        default:
            // Formats a texture cannot be created with (Undefined) or that
            // have no single block size (P010): booked like NV12.
            return {4, 1, 1};
    }
}

// For example, a 10x6 BC1 texture with two levels, one layer and one sample has 3 * 2 blocks at
// level 0 (48 bytes) and, at 5x3, 2 * 1 blocks at level 1 (16 bytes), 64 bytes in total.
std::uint64_t texture_byte_size(const gpu::TextureSpec& spec) noexcept {
    using foundation::memory::saturating_add;
    using foundation::memory::saturating_mul;
    const TexelBlock block = texel_block(spec.format);
    // An unset dimension means 2D, as in WebGPU. Without this step neither depth branch below
    // would match and the array layers would be left out.
    const WGPUTextureDimension dimension =
        spec.dimension == WGPUTextureDimension_Undefined ? WGPUTextureDimension_2D : spec.dimension;
    const gpu::Extent3D& size = spec.size;
    auto level_bytes = [&](std::uint32_t level) {
        const std::uint32_t width = shifted(size.width, level);
        const std::uint32_t height = dimension == WGPUTextureDimension_1D ? 1 : shifted(size.height, level);
        // Only a 3D texture's depth shrinks with the level. A 2D texture has the same number of
        // layers at each level and takes the count unclamped, so zero layers make zero bytes; a 1D
        // texture stays at 1.
        std::uint32_t depth = 1;
        if (dimension == WGPUTextureDimension_3D)
            depth = shifted(size.depth_or_layers, level);
        else if (dimension == WGPUTextureDimension_2D)
            depth = size.depth_or_layers;
        // Two 32-bit block counts multiplied still fit in 64 bits, but the factors for depth and
        // block bytes can push the product past them, hence saturation at each step.
        std::uint64_t bytes = saturating_mul(blocks(width, block.width), blocks(height, block.height));
        bytes = saturating_mul(bytes, depth);
        return saturating_mul(bytes, block.bytes);
    };
    // From level 32 on every extent is 1, so all further levels are alike;
    // they are counted at once instead of one by one (a count can be 2^32 - 1).
    const std::uint32_t distinct_levels = spec.mip_levels < 32 ? spec.mip_levels : 32;
    std::uint64_t total = 0;
    for (std::uint32_t level = 0; level < distinct_levels; ++level) total = saturating_add(total, level_bytes(level));
    // Adds the levels the loop left out: with 40 levels the loop covers 0 to 31 and this adds 8
    // times the size of level 32. The test also keeps the unsigned subtraction from wrapping for
    // shorter chains.
    if (spec.mip_levels > 32)
        total = saturating_add(total, saturating_mul(level_bytes(32), spec.mip_levels - 32));
    // Samples scale the whole sum, so a count of 0 gives 0 bytes.
    return saturating_mul(total, spec.samples);
}

}  // namespace qv::gpu::resources
