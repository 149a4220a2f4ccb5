// Small builders shared by the IBL units: the half-float textures every map
// uses, their views, the kernels' modules and the workgroup count.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::ibl::detail {

// The library text every IBL kernel shares: the uniform block and the circle
// constants.
inline constexpr std::string_view kIblCommonPath = "src/shaders/includes/ibl_common.wgsl";

// A 2D texture of RGBA 16-bit float: `layers` 1 for a plain image, 6 for
// the faces of a cube (+X, -X, +Y, -Y, +Z, -Z).
Result<gpu::resources::TrackedTexture> create_rgba16f_texture(
    const gpu::Device& device, std::string_view label, std::uint32_t width, std::uint32_t height,
    std::uint32_t layers, std::uint32_t mip_levels, WGPUTextureUsage usage,
    std::source_location location = std::source_location::current());

// All levels of the six faces as a cube; one level of them as a 2D array
// (what the kernels write through); one level of a plain image.
Result<gpu::TextureView> cube_view(const gpu::resources::TrackedTexture& texture, std::string_view label,
                                   std::uint32_t mip_count);
Result<gpu::TextureView> layers_view(const gpu::resources::TrackedTexture& texture, std::string_view label,
                                     std::uint32_t mip);
Result<gpu::TextureView> image_view(const gpu::resources::TrackedTexture& texture, std::string_view label);

// The determinism include, the shared IBL include, then the kernel's text.
Result<gpu::resources::shader_registry::LabeledShaderModule> create_kernel_module(const gpu::Device& device, std::string_view label,
                                                                  std::string_view kernel_path);

std::uint32_t workgroups_for(std::uint32_t size) noexcept;  // ceil(size / 8)

}  // namespace qv::render::ibl::detail
