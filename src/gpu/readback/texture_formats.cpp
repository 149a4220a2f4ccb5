/*
 * Maps texture formats to the facts the readback code needs: a printable name, the block a buffer
 * copy is counted in, and membership in the 8-bit RGBA groups. Names come from a switch first,
 * then from arithmetic over the ASTC range, and last from a hexadecimal fallback, so an unlisted
 * value still gets a text. Copy blocks come from the resource ledger's table, after the formats
 * that cannot be copied as whole texels are sorted out. The functions keep no state and can be
 * called in any order.
 */
#include "gpu/readback/texture_formats.hpp"

#include <cstdint>
#include <cstdio>

namespace qv::gpu::readback {
namespace {

struct Astc {
    const char* block;
    bool srgb;
};

// ASTC formats come in pairs (Unorm, UnormSrgb) in block order.
constexpr const char* kAstcBlocks[] = {"B4x4",  "B5x4",  "B5x5",   "B6x5",    "B6x6",    "B8x5",  "B8x6",
                                       "B8x8",  "B10x5", "B10x6",  "B10x8",   "B10x10",  "B12x10", "B12x12"};

// Takes the raw number rather than WGPUTextureFormat because the cases mix two enums, the standard
// one and wgpu-native's. The result points at a string literal, so it stays valid for the whole
// run; nullptr means the value is not listed here and the caller must go on looking.
const char* plain_name(std::uint32_t format) noexcept {
    switch (format) {
        case WGPUTextureFormat_Undefined: return "Undefined";
        case WGPUTextureFormat_R8Unorm: return "R8Unorm";
        case WGPUTextureFormat_R8Snorm: return "R8Snorm";
        case WGPUTextureFormat_R8Uint: return "R8Uint";
        case WGPUTextureFormat_R8Sint: return "R8Sint";
        case WGPUTextureFormat_R16Unorm: return "R16Unorm";
        case WGPUTextureFormat_R16Snorm: return "R16Snorm";
        case WGPUTextureFormat_R16Uint: return "R16Uint";
        case WGPUTextureFormat_R16Sint: return "R16Sint";
        case WGPUTextureFormat_R16Float: return "R16Float";
        case WGPUTextureFormat_RG8Unorm: return "Rg8Unorm";
        case WGPUTextureFormat_RG8Snorm: return "Rg8Snorm";
        case WGPUTextureFormat_RG8Uint: return "Rg8Uint";
        case WGPUTextureFormat_RG8Sint: return "Rg8Sint";
        case WGPUTextureFormat_R32Float: return "R32Float";
        case WGPUTextureFormat_R32Uint: return "R32Uint";
        case WGPUTextureFormat_R32Sint: return "R32Sint";
        case WGPUTextureFormat_RG16Unorm: return "Rg16Unorm";
        case WGPUTextureFormat_RG16Snorm: return "Rg16Snorm";
        case WGPUTextureFormat_RG16Uint: return "Rg16Uint";
        case WGPUTextureFormat_RG16Sint: return "Rg16Sint";
        case WGPUTextureFormat_RG16Float: return "Rg16Float";
        case WGPUTextureFormat_RGBA8Unorm: return "Rgba8Unorm";
        case WGPUTextureFormat_RGBA8UnormSrgb: return "Rgba8UnormSrgb";
        case WGPUTextureFormat_RGBA8Snorm: return "Rgba8Snorm";
        case WGPUTextureFormat_RGBA8Uint: return "Rgba8Uint";
        case WGPUTextureFormat_RGBA8Sint: return "Rgba8Sint";
        case WGPUTextureFormat_BGRA8Unorm: return "Bgra8Unorm";
        case WGPUTextureFormat_BGRA8UnormSrgb: return "Bgra8UnormSrgb";
        case WGPUTextureFormat_RGB10A2Uint: return "Rgb10a2Uint";
        case WGPUTextureFormat_RGB10A2Unorm: return "Rgb10a2Unorm";
        case WGPUTextureFormat_RG11B10Ufloat: return "Rg11b10Ufloat";
        case WGPUTextureFormat_RGB9E5Ufloat: return "Rgb9e5Ufloat";
        case WGPUTextureFormat_RG32Float: return "Rg32Float";
        case WGPUTextureFormat_RG32Uint: return "Rg32Uint";
        case WGPUTextureFormat_RG32Sint: return "Rg32Sint";
        case WGPUTextureFormat_RGBA16Unorm: return "Rgba16Unorm";
        case WGPUTextureFormat_RGBA16Snorm: return "Rgba16Snorm";
        case WGPUTextureFormat_RGBA16Uint: return "Rgba16Uint";
        case WGPUTextureFormat_RGBA16Sint: return "Rgba16Sint";
        case WGPUTextureFormat_RGBA16Float: return "Rgba16Float";
        case WGPUTextureFormat_RGBA32Float: return "Rgba32Float";
        case WGPUTextureFormat_RGBA32Uint: return "Rgba32Uint";
        case WGPUTextureFormat_RGBA32Sint: return "Rgba32Sint";
        case WGPUTextureFormat_Stencil8: return "Stencil8";
        case WGPUTextureFormat_Depth16Unorm: return "Depth16Unorm";
        case WGPUTextureFormat_Depth24Plus: return "Depth24Plus";
        case WGPUTextureFormat_Depth24PlusStencil8: return "Depth24PlusStencil8";
        case WGPUTextureFormat_Depth32Float: return "Depth32Float";
        case WGPUTextureFormat_Depth32FloatStencil8: return "Depth32FloatStencil8";
        // These two values belong to wgpu-native's own enum, not to the standard WebGPU one.
        case WGPUNativeTextureFormat_NV12: return "NV12";
        case WGPUNativeTextureFormat_P010: return "P010";
        case WGPUTextureFormat_BC1RGBAUnorm: return "Bc1RgbaUnorm";
        case WGPUTextureFormat_BC1RGBAUnormSrgb: return "Bc1RgbaUnormSrgb";
        case WGPUTextureFormat_BC2RGBAUnorm: return "Bc2RgbaUnorm";
        case WGPUTextureFormat_BC2RGBAUnormSrgb: return "Bc2RgbaUnormSrgb";
        case WGPUTextureFormat_BC3RGBAUnorm: return "Bc3RgbaUnorm";
        case WGPUTextureFormat_BC3RGBAUnormSrgb: return "Bc3RgbaUnormSrgb";
        case WGPUTextureFormat_BC4RUnorm: return "Bc4RUnorm";
        case WGPUTextureFormat_BC4RSnorm: return "Bc4RSnorm";
        case WGPUTextureFormat_BC5RGUnorm: return "Bc5RgUnorm";
        case WGPUTextureFormat_BC5RGSnorm: return "Bc5RgSnorm";
        case WGPUTextureFormat_BC6HRGBUfloat: return "Bc6hRgbUfloat";
        case WGPUTextureFormat_BC6HRGBFloat: return "Bc6hRgbFloat";
        case WGPUTextureFormat_BC7RGBAUnorm: return "Bc7RgbaUnorm";
        case WGPUTextureFormat_BC7RGBAUnormSrgb: return "Bc7RgbaUnormSrgb";
        case WGPUTextureFormat_ETC2RGB8Unorm: return "Etc2Rgb8Unorm";
        case WGPUTextureFormat_ETC2RGB8UnormSrgb: return "Etc2Rgb8UnormSrgb";
        case WGPUTextureFormat_ETC2RGB8A1Unorm: return "Etc2Rgb8A1Unorm";
        case WGPUTextureFormat_ETC2RGB8A1UnormSrgb: return "Etc2Rgb8A1UnormSrgb";
        case WGPUTextureFormat_ETC2RGBA8Unorm: return "Etc2Rgba8Unorm";
        case WGPUTextureFormat_ETC2RGBA8UnormSrgb: return "Etc2Rgba8UnormSrgb";
        case WGPUTextureFormat_EACR11Unorm: return "EacR11Unorm";
        case WGPUTextureFormat_EACR11Snorm: return "EacR11Snorm";
        case WGPUTextureFormat_EACRG11Unorm: return "EacRg11Unorm";
        case WGPUTextureFormat_EACRG11Snorm: return "EacRg11Snorm";
        // ASTC formats end here too; texture_format_name builds their names itself.
        default: return nullptr;
    }
}

}  // namespace

// Does not fail: a value that is neither listed nor ASTC is printed as a number, so error messages
// can pass in whatever format a texture reports.
std::string texture_format_name(WGPUTextureFormat format) {
    const auto value = static_cast<std::uint32_t>(format);
    if (const char* name = plain_name(value)) return name;
    constexpr std::uint32_t first_astc = WGPUTextureFormat_ASTC4x4Unorm;
    constexpr std::uint32_t last_astc = WGPUTextureFormat_ASTC12x12UnormSrgb;
    // The arithmetic below relies on the ASTC values being contiguous, with Unorm before UnormSrgb
    // for each block size and the sizes in the order of kAstcBlocks. A change in either order
    // would give wrong names without an error.
    if (value >= first_astc && value <= last_astc) {
        // Index 5 is an example: 5 / 2 = 2 picks "B5x5", and the odd remainder picks "UnormSrgb".
        const std::uint32_t index = value - first_astc;
        return std::string("Astc { block: ") + kAstcBlocks[index / 2] +
               ", channel: " + (index % 2 == 0 ? "Unorm" : "UnormSrgb") + " }";
    }
    // The text takes 10 characters, 8 hex digits and a closing bracket, 19 in all plus the
    // terminator, so 32 bytes leave room.
    char text[32];
    std::snprintf(text, sizeof text, "Unknown(0x%08X)", static_cast<unsigned>(value));
    return text;
}

// Callers must test which alternative they got before using the block. plan_texture_readback does
// so twice: for the expected format it turns the reason into an error text, and for the texture's
// actual format a missing block simply rules out reading it as 4-byte texels.
std::variant<gpu::resources::TexelBlock, NoWholeTexelCopy> whole_texel_copy_block(WGPUTextureFormat format) noexcept {
    switch (static_cast<std::uint32_t>(format)) {
        case WGPUNativeTextureFormat_NV12:
        case WGPUNativeTextureFormat_P010:
            return NoWholeTexelCopy::AspectNotInFormat;
        // Only the formats named here are refused. Depth16Unorm, Depth32Float and Stencil8 hold a
        // single aspect and go on to the table like the colour formats.
        case WGPUTextureFormat_Depth24Plus:
        case WGPUTextureFormat_Depth24PlusStencil8:
        case WGPUTextureFormat_Depth32FloatStencil8:
        case WGPUTextureFormat_Undefined:
            return NoWholeTexelCopy::NoCopySize;
        default:
            // The ledger's table already holds the copy block of every other
            // format (the entries above are the ones it books by estimate).
            return gpu::resources::texel_block(format);
    }
}

// Covers the four unsigned normalized formats only; Rgba8Snorm, Rgba8Uint and Rgba8Sint have the
// same texel size but are not members. read_texture_tight uses this as its gate for 8-bit formats.
bool is_rgba8_family(WGPUTextureFormat format) noexcept {
    return format == WGPUTextureFormat_RGBA8Unorm || format == WGPUTextureFormat_RGBA8UnormSrgb ||
           is_bgra8(format);
}

// Tells apart the formats that store blue first. The readback code here asks for no channel swap,
// so a caller that wants RGBA order has to test for this.
bool is_bgra8(WGPUTextureFormat format) noexcept {
    return format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_BGRA8UnormSrgb;
}

// Looks at the two uncompressed 8-bit formats only: compressed sRGB formats such as
// Bc7RgbaUnormSrgb give false.
bool is_srgb8(WGPUTextureFormat format) noexcept {
    return format == WGPUTextureFormat_RGBA8UnormSrgb || format == WGPUTextureFormat_BGRA8UnormSrgb;
}

}  // namespace qv::gpu::readback
