#include "scene/raster/gpu/texture_helpers.hpp"

#include "gpu/webgpu/textures.hpp"

namespace qv::scene {

namespace {

Result<Target> make_target(const gpu::Device& device, gpu::TextureSpec spec) {
    auto texture = gpu::resources::tracked_create_texture(device, spec);
    if (!texture) return unexpected(texture.error());
    Target target{std::move(*texture), {}};
    target.view = target.texture.create_view();
    return target;
}

Result<std::optional<Target>> multisampled(const gpu::Device& device, const char* label, std::uint32_t width,
                                           std::uint32_t height, WGPUTextureFormat format, std::uint32_t samples) {
    if (samples < 2) return std::optional<Target>{};
    gpu::TextureSpec spec = gpu::texture_2d(label, width, height, format, WGPUTextureUsage_RenderAttachment);
    spec.samples = samples;
    auto target = make_target(device, spec);
    if (!target) return unexpected(target.error());
    return std::optional<Target>(std::move(*target));
}

}  // namespace

Result<Target> create_color_texture(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    return make_target(device, gpu::texture_2d("scene-color", width, height, kColorFormat,
                                               WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_StorageBinding |
                                                   WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc));
}

Result<Target> create_normal_texture(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    return make_target(device, gpu::texture_2d("scene-normal", width, height, kNormalFormat,
                                               WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding));
}

Result<std::optional<Target>> create_msaa_targets(const gpu::Device& device, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t samples) {
    return multisampled(device, "scene-msaa-color", width, height, kColorFormat, samples);
}

Result<std::optional<Target>> create_msaa_normal_targets(const gpu::Device& device, std::uint32_t width,
                                                         std::uint32_t height, std::uint32_t samples) {
    return multisampled(device, "scene-msaa-normal", width, height, kNormalFormat, samples);
}

// The main pass tests depth at every sample count: without it the terrain's
// triangles land in index order, and a far slope paints over a near one.
Result<Target> create_depth_target(const gpu::Device& device, gpu::Backend backend, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t samples) {
    // Bound too, so depth of field can read the distances from it; but a
    // multisampled one only where the backend still draws into it so (not
    // OpenGL ES: there the whole main pass would stay undrawn).
    WGPUTextureUsage usage = WGPUTextureUsage_RenderAttachment;
    if (samples == 1 || gpu::draws_into_bindable_multisampled_textures(backend))
        usage |= WGPUTextureUsage_TextureBinding;
    gpu::TextureSpec spec = gpu::texture_2d("scene-depth", width, height, kDepthFormat, usage);
    spec.samples = samples;
    return make_target(device, spec);
}

}  // namespace qv::scene
