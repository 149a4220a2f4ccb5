#include "render/vector/vector_targets.hpp"

#include <string>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::render::vector {

namespace {

Result<VectorTarget> create_target(const gpu::Device& device, std::string_view label, std::uint32_t width,
                                   std::uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage) {
    auto texture =
        gpu::resources::tracked_create_texture(device, gpu::texture_2d(std::string(label), width, height, format, usage));
    QV_TRY(texture);
    gpu::TextureView view = texture->create_view();
    return VectorTarget{std::move(*texture), std::move(view)};
}

}  // namespace

Result<DeviceQueue> gpu_device_queue() {
    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    return DeviceQueue{(*context)->device(), (*context)->queue()};
}

Result<VectorTarget> create_rgba_target(const gpu::Device& device, std::string_view label, std::uint32_t width,
                                        std::uint32_t height) {
    return create_target(
        device, label, width, height, WGPUTextureFormat_RGBA8Unorm,
        WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
}

Result<VectorTarget> create_pick_target(const gpu::Device& device, std::string_view label, std::uint32_t width,
                                        std::uint32_t height) {
    return create_target(device, label, width, height, WGPUTextureFormat_R32Uint,
                         WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment);
}

}  // namespace qv::render::vector
