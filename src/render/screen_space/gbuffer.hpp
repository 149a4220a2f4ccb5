// The viewport-sized targets the screen-space effects read: view-space
// normals with roughness, material colour with metalness, velocity and
// positive linear view depth (0 where nothing was drawn). The owner
// rasterises its scene into them before the effects run.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::screen_space {

struct GBufferConfig {
    WGPUTextureFormat depth_format = WGPUTextureFormat_R32Float;
    WGPUTextureFormat normal_format = WGPUTextureFormat_RGBA16Float;
    WGPUTextureFormat material_format = WGPUTextureFormat_RGBA8Unorm;
    WGPUTextureFormat velocity_format = WGPUTextureFormat_RG16Float;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

// The formats the effects manager always uses, at a viewport size.
GBufferConfig effects_gbuffer_config(std::uint32_t width, std::uint32_t height) noexcept;

class GBuffer {
public:
    // The four targets, or the first creation error; targets made before
    // the error are released with it.
    static Result<GBuffer> create(const gpu::Device& device, const GBufferConfig& config);

    const GBufferConfig& config() const noexcept { return config_; }
    std::uint32_t width() const noexcept { return config_.width; }
    std::uint32_t height() const noexcept { return config_.height; }

    const gpu::resources::TrackedTexture& depth() const noexcept { return depth_; }
    const gpu::resources::TrackedTexture& normal() const noexcept { return normal_; }
    const gpu::resources::TrackedTexture& material() const noexcept { return material_; }
    const gpu::resources::TrackedTexture& velocity() const noexcept { return velocity_; }

    // Mip 0 of the linear depth.
    const gpu::TextureView& depth_view() const noexcept { return depth_view_; }
    const gpu::TextureView& normal_view() const noexcept { return normal_view_; }
    const gpu::TextureView& material_view() const noexcept { return material_view_; }
    const gpu::TextureView& velocity_view() const noexcept { return velocity_view_; }

private:
    GBuffer(GBufferConfig config, gpu::resources::TrackedTexture depth, gpu::resources::TrackedTexture normal,
            gpu::resources::TrackedTexture material, gpu::resources::TrackedTexture velocity, gpu::TextureView depth_view);

    GBufferConfig config_;
    gpu::resources::TrackedTexture depth_;
    gpu::resources::TrackedTexture normal_;
    gpu::resources::TrackedTexture material_;
    gpu::resources::TrackedTexture velocity_;
    gpu::TextureView depth_view_;
    gpu::TextureView normal_view_;
    gpu::TextureView material_view_;
    gpu::TextureView velocity_view_;
};

}  // namespace qv::render::screen_space
