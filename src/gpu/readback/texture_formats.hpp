// What readbacks need to know about a texture format: the name users see in
// messages and in Frame.format(), and the whole-texel copy block that sets
// the row arithmetic of a texture-to-buffer copy.
#pragma once

#include <string>
#include <variant>

#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/texture_size.hpp"

namespace qv::gpu::readback {

// The format's name as the WebGPU layer spells it in its own texts:
// "Rgba8Unorm", "Rgba16Float", "Depth32Float", "Bc7RgbaUnormSrgb",
// "Astc { block: B4x4, channel: UnormSrgb }"; an unknown value is
// "Unknown(0x...)".
std::string texture_format_name(WGPUTextureFormat format);

// Why a format cannot be copied to a buffer as whole texels.
enum class NoWholeTexelCopy {
    // Multi-planar video formats: only their planes copy.
    AspectNotInFormat,
    // Depth24Plus and the combined depth-stencil formats: their depth has no
    // fixed byte layout, so only single aspects (if any) copy.
    NoCopySize,
};

// The block (bytes, footprint) one copy row is counted in, or the reason
// there is none.
std::variant<gpu::resources::TexelBlock, NoWholeTexelCopy> whole_texel_copy_block(WGPUTextureFormat format) noexcept;

// Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm, Bgra8UnormSrgb.
bool is_rgba8_family(WGPUTextureFormat format) noexcept;
bool is_bgra8(WGPUTextureFormat format) noexcept;
bool is_srgb8(WGPUTextureFormat format) noexcept;

}  // namespace qv::gpu::readback
