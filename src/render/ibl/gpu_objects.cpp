/*
 * Wraps the generic texture, view and shader builders with the choices the IBL passes share:
 * RGBA16F texels, six cube faces and a fixed list of includes. Textures come back tracked, and the
 * views for sampling and for kernel writes are then made from them. Failures are returned to the
 * caller unchanged.
 */
#include "render/ibl/gpu_objects.hpp"

#include <string>

#include "gpu/webgpu/commands.hpp"
#include "shaders/library.hpp"

namespace qv::render::ibl::detail {

Result<gpu::resources::TrackedTexture> create_rgba16f_texture(const gpu::Device& device, std::string_view label,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t layers, std::uint32_t mip_levels,
                                                         WGPUTextureUsage usage, std::source_location location) {
    // A plain image is also built as an array, with a single layer. The caller's source location
    // is forwarded so that tracking sees the call site and not this helper.
    gpu::TextureSpec spec =
        gpu::texture_2d_array(std::string(label), width, height, layers, WGPUTextureFormat_RGBA16Float, usage);
    spec.mip_levels = mip_levels;
    return gpu::resources::tracked_create_texture(device, spec, location);
}

Result<gpu::TextureView> cube_view(const gpu::resources::TrackedTexture& texture, std::string_view label,
                                   std::uint32_t mip_count) {
    return texture.create_view(gpu::view_cube(std::string(label), mip_count));
}

Result<gpu::TextureView> layers_view(const gpu::resources::TrackedTexture& texture, std::string_view label,
                                     std::uint32_t mip) {
    // Narrowed to one level because a storage binding accepts only a single mip level; the six
    // layers stay together so one pass can write all faces.
    gpu::TextureViewSpec spec = gpu::view_2d_array(std::string(label), 0, 6);
    spec.base_mip = mip;
    spec.mip_count = 1;
    return texture.create_view(spec);
}

Result<gpu::TextureView> image_view(const gpu::resources::TrackedTexture& texture, std::string_view label) {
    return texture.create_view(gpu::view_2d(std::string(label)));
}

Result<gpu::resources::shader_registry::LabeledShaderModule> create_kernel_module(const gpu::Device& device, std::string_view label,
                                                                  std::string_view kernel_path) {
    return gpu::resources::shader_registry::create_library_module(device, label,
                                                  {shaders::kDeterminismIncludePath, kIblCommonPath, kernel_path});
}

// Rounds up so a partial block still gets a group: 100 texels need 13 groups, and 4 need one.
std::uint32_t workgroups_for(std::uint32_t size) noexcept { return gpu::workgroups_for(size, 8); }

}  // namespace qv::render::ibl::detail
