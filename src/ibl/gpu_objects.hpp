// Small builders shared by the IBL units: texture views and the half-float
// cube textures every map uses.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string_view>

#include "gpu/handles.hpp"
#include "resources/tracked.hpp"

namespace qv::ibl::detail {

// A 2D texture of RGBA 16-bit float: `layers` 1 for a plain image, 6 for
// the faces of a cube (+X, -X, +Y, -Y, +Z, -Z).
resources::TrackedTexture create_rgba16f_texture(const gpu::Device& device, std::string_view label,
                                                 std::uint32_t width, std::uint32_t height, std::uint32_t layers,
                                                 std::uint32_t mip_levels, WGPUTextureUsage usage,
                                                 std::source_location location = std::source_location::current());

gpu::TextureView create_view(const resources::TrackedTexture& texture, std::string_view label,
                             WGPUTextureViewDimension dimension, std::uint32_t base_mip, std::uint32_t mip_count,
                             std::uint32_t layers);
inline gpu::TextureView cube_view(const resources::TrackedTexture& texture, std::string_view label,
                                  std::uint32_t mip_count) {
    return create_view(texture, label, WGPUTextureViewDimension_Cube, 0, mip_count, 6);
}
inline gpu::TextureView layers_view(const resources::TrackedTexture& texture, std::string_view label,
                                    std::uint32_t mip) {
    return create_view(texture, label, WGPUTextureViewDimension_2DArray, mip, 1, 6);
}


std::uint32_t workgroups_for(std::uint32_t size) noexcept;  // ceil(size / 8)

}  // namespace qv::ibl::detail
