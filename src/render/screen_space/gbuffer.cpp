/*
 * Creates the four render targets and their views as one unit, so a GBuffer object exists only
 * when all its textures were made. Creation goes depth, normal, material, velocity, each failure
 * returning at once, and the private constructor then takes ownership and derives the remaining
 * views. The size and formats come from one configuration, which is stored for later resizes.
 */
#include "render/screen_space/gbuffer.hpp"

#include <string>
#include <utility>

#include "foundation/core/result.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::render::screen_space {

namespace {

// Shared by the four targets so that they have the same size; effects read them at matching
// pixels.
Result<gpu::resources::TrackedTexture> create_target(const gpu::Device& device, std::string label,
                                                const GBufferConfig& config, WGPUTextureFormat format,
                                                WGPUTextureUsage usage) {
    return gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(std::move(label), config.width, config.height, format, usage));
}

}  // namespace

GBufferConfig effects_gbuffer_config(std::uint32_t width, std::uint32_t height) noexcept {
    // The formats stay at the defaults of GBufferConfig; only the size is filled in.
    GBufferConfig config;
    config.width = width;
    config.height = height;
    return config;
}

// The views are made from the members, not from the parameters, which have been moved from by
// then. This relies on the textures being declared before the views, as members are initialised in
// declaration order. The depth view arrives ready-made because its creation can fail and a
// constructor cannot return an error.
GBuffer::GBuffer(GBufferConfig config, gpu::resources::TrackedTexture depth, gpu::resources::TrackedTexture normal,
                 gpu::resources::TrackedTexture material, gpu::resources::TrackedTexture velocity, gpu::TextureView depth_view)
    : config_(config),
      depth_(std::move(depth)),
      normal_(std::move(normal)),
      material_(std::move(material)),
      velocity_(std::move(velocity)),
      depth_view_(std::move(depth_view)),
      normal_view_(normal_.create_view()),
      material_view_(material_.create_view()),
      velocity_view_(velocity_.create_view()) {}

Result<GBuffer> GBuffer::create(const gpu::Device& device, const GBufferConfig& config) {
    // Every target also takes copies in, so an owner that cannot draw a
    // format (or a test with an analytic picture) can upload it.
    const WGPUTextureUsage sampled_target =
        WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopyDst;
    // Colour targets are also copy sources so captures can read them back.
    const WGPUTextureUsage readable_target = sampled_target | WGPUTextureUsage_CopySrc;
    // Depth gets no copy-source usage, unlike the three colour targets, so it cannot be read back
    // by a texture copy.
    auto depth = create_target(device, "gbuffer_depth", config, config.depth_format, sampled_target);
    if (!depth) {
        // Downlevel devices (GL ES) cannot draw into 32-bit float colour;
        // the depth is then filled by copies only.
        depth = create_target(device, "gbuffer_depth", config, config.depth_format,
                              sampled_target & ~WGPUTextureUsage_RenderAttachment);
        if (!depth) return unexpected(std::move(depth).error());
    }
    auto normal = create_target(device, "gbuffer_normal", config, config.normal_format, readable_target);
    if (!normal) return unexpected(std::move(normal).error());
    auto material = create_target(device, "gbuffer_material", config, config.material_format, readable_target);
    if (!material) return unexpected(std::move(material).error());
    auto velocity = create_target(device, "gbuffer_velocity", config, config.velocity_format, readable_target);
    if (!velocity) return unexpected(std::move(velocity).error());
    auto depth_view = depth->create_view(gpu::view_2d("gbuffer_depth_mip0", 0, 0));
    if (!depth_view) return unexpected(std::move(depth_view).error());
    return GBuffer(config, std::move(*depth), std::move(*normal), std::move(*material), std::move(*velocity),
                   std::move(*depth_view));
}

}  // namespace qv::render::screen_space
