// Textures and their views from plain descriptions: 2D images and render targets,
// 2D arrays, cubes, 3D volumes, mip chains, multisampled targets and the
// depth or stencil aspect of a depth format.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

// Width, height and depth (3D) or array layers (2D; six per cube).
struct Extent3D {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_layers = 1;
    bool operator==(const Extent3D&) const = default;
};

struct TextureSpec {
    // Debug label; the ledger also books the texture under it. Empty: none.
    std::string label;
    Extent3D size;
    WGPUTextureDimension dimension = WGPUTextureDimension_2D;
    WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
    WGPUTextureUsage usage = WGPUTextureUsage_None;
    std::uint32_t mip_levels = 1;
    // 1, or 2, 4, 8 or 16 for a multisampled render target (one level, one
    // layer). Which counts above 1 a format really takes is the device's
    // call (WebGPU promises 4; wgpu-native offers the adapter's own counts).
    std::uint32_t samples = 1;
};

// 1, 2, 4, 8 or 16: the sample counts any texture or pipeline may name.
bool is_valid_sample_count(std::uint32_t samples) noexcept;

// Whether the backend can draw into a multisampled texture that may also be
// bound for sampling. wgpu-native's OpenGL ES back-end allocates such a
// texture on the wrong target (GL_TEXTURE_2D, which GL refuses for
// multisampled storage), so the texture has no storage: every pass drawing
// into it is skipped as incomplete, and its resolve target keeps zeros.
// Multisampled textures that are only render attachments work everywhere.
bool draws_into_bindable_multisampled_textures(Backend backend) noexcept;

// The common shapes; set mip_levels or samples on the result as needed.
TextureSpec texture_2d(std::string label, std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                       WGPUTextureUsage usage);
TextureSpec texture_2d_array(std::string label, std::uint32_t width, std::uint32_t height, std::uint32_t layers,
                             WGPUTextureFormat format, WGPUTextureUsage usage);
// Six square layers in WebGPU's face order +X, -X, +Y, -Y, +Z, -Z.
TextureSpec texture_cube(std::string label, std::uint32_t size, WGPUTextureFormat format, WGPUTextureUsage usage,
                         std::uint32_t mip_levels = 1);
TextureSpec texture_3d(std::string label, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                       WGPUTextureFormat format, WGPUTextureUsage usage);

// The number of levels of a full mip chain down to 1 x 1 (x 1).
std::uint32_t full_mip_chain(const Extent3D& size, WGPUTextureDimension dimension) noexcept;

// Checks the description itself before any GPU work (InvalidArgument): a non-zero
// size and usage, at least one level and no more than a full chain, a
// valid sample count and a multisampled texture being a single-level 2D render target.
Result<void> validate_texture_spec(const TextureSpec& spec);

// Validates the description, then creates the texture; what the device refuses
// (a size beyond its limits, a usage the format forbids) is a Render error
// carrying the device's text.
Result<Texture> create_texture(const Device& device, const TextureSpec& spec);

// What a texture was created with, as the device reports it.
struct TextureFacts {
    Extent3D size;
    WGPUTextureDimension dimension = WGPUTextureDimension_2D;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    WGPUTextureUsage usage = WGPUTextureUsage_None;
    std::uint32_t mip_levels = 1;
    std::uint32_t samples = 1;
};
TextureFacts texture_facts(const Texture& texture);

// "Every remaining level / layer" in a view spec.
inline constexpr std::uint32_t kAllRemaining = 0xFFFFFFFFu;

struct TextureViewSpec {
    std::string label;
    // Undefined: the texture's own format and the dimension that fits it
    // (2D for a single-layer 2D texture, 2D array for more layers, 3D...).
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    WGPUTextureViewDimension dimension = WGPUTextureViewDimension_Undefined;
    std::uint32_t base_mip = 0;
    std::uint32_t mip_count = kAllRemaining;
    std::uint32_t base_layer = 0;
    std::uint32_t layer_count = kAllRemaining;
    WGPUTextureAspect aspect = WGPUTextureAspect_All;
};

// Common views.
TextureViewSpec view_2d(std::string label, std::uint32_t layer = 0, std::uint32_t mip = 0);
TextureViewSpec view_2d_array(std::string label, std::uint32_t base_layer = 0,
                              std::uint32_t layer_count = kAllRemaining);
TextureViewSpec view_cube(std::string label, std::uint32_t mip_count = kAllRemaining);

// A view of the whole texture in its own format and natural dimension.
TextureView whole_view(const Texture& texture);

// A view; a mip or layer range outside the texture, a cube over anything
// but six square layers (a multiple of six for a cube array) or a 2D view
// over several layers is refused (InvalidArgument) before the device sees it.
Result<TextureView> create_view(const Texture& texture, const TextureViewSpec& spec);

}  // namespace qv::gpu
