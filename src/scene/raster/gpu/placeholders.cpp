#include "scene/raster/gpu/placeholders.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::scene {

namespace {

// CopyDst is what allows gpu::write_texture to fill a texture after it is created; TextureBinding
// lets a shader read it.
constexpr WGPUTextureUsage kSampledUpload = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;

}  // namespace

Result<gpu::Sampler> create_height_sampler(const gpu::Device& device) {
    // R32Float can be filtered only on devices with the Float32Filterable feature, so nearest
    // sampling works with or without it.
    return gpu::create_sampler(device, gpu::clamped_sampler("scene-height-sampler", WGPUFilterMode_Nearest));
}

Result<HeightBinding> create_dummy_height_texture(const gpu::Device& device, const gpu::Queue& queue) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("scene-dummy-height", 2, 2, WGPUTextureFormat_R32Float, kSampledUpload));
    if (!texture) return unexpected(texture.error());
    const std::array<float, 4> heights{0.0f, 0.25f, 0.5f, 0.75f};
    // The layout is offset 0, 8 bytes per row (2 texels of 4 bytes) and 2 rows, so the first row
    // holds 0 and 0.25 and the second 0.5 and 0.75.
    gpu::write_texture(queue, {texture->texture()}, gpu::bytes_of(std::span<const float>(heights)), {0, 8, 2},
                       {2, 2, 1});
    auto sampler = create_height_sampler(device);
    if (!sampler) return unexpected(sampler.error());
    return HeightBinding{texture->create_view(), *sampler};
}

Result<gpu::BindGroup> create_dummy_cloud_shadow_bind_group(const scene::terrain_pipeline::TerrainPipeline& pipeline,
                                                            const gpu::Device& device, const gpu::Queue& queue) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("scene.dummy_cloud_shadow", 1, 1, WGPUTextureFormat_R8Unorm, kSampledUpload));
    if (!texture) return unexpected(texture.error());
    // R8Unorm maps a byte to byte / 255, so 255 is sampled as exactly 1.0.
    const std::uint8_t full_sun = 255;
    gpu::write_texture(queue, {texture->texture()}, gpu::bytes_of(full_sun), {0, 256, 1}, {1, 1, 1});
    auto sampler =
        gpu::create_sampler(device, gpu::clamped_sampler("scene.dummy_cloud_sampler", WGPUFilterMode_Nearest));
    if (!sampler) return unexpected(sampler.error());
    return gpu::create_bind_group(device, "zk.Terrain.bg.cloud_shadows", pipeline.cloud_shadows_layout,
                                  {gpu::view_entry(0, texture->create_view()), gpu::sampler_entry(1, *sampler)});
}

Result<gpu::BindGroup> create_reflection_off_bind_group(const scene::terrain_pipeline::TerrainPipeline& pipeline,
                                                        const gpu::Device& device) {
    // A zeroed block has enable_reflections = 0: the program returns the
    // terrain colour before it reads the texture.
    const std::array<std::uint8_t, scene::terrain_pipeline::kReflectionUniformBytes> off{};
    // The block gets its contents at creation, which is why this function needs no queue.
    auto uniforms = gpu::resources::tracked_create_buffer_init(
        device, {"scene.reflection_off_uniforms", off, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    if (!uniforms) return unexpected(uniforms.error());
    auto colour = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("scene.reflection_off_color", 1, 1, WGPUTextureFormat_RGBA8Unorm, kSampledUpload));
    if (!colour) return unexpected(colour.error());
    // WebGPU does not allow a Depth32Float texture to be filled by a queue write, so the usage
    // differs from the colour image's.
    auto depth = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("scene.reflection_off_depth", 1, 1, WGPUTextureFormat_Depth32Float,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment));
    if (!depth) return unexpected(depth.error());
    auto sampler =
        gpu::create_sampler(device, gpu::clamped_sampler("scene.reflection_off_sampler", WGPUFilterMode_Linear));
    if (!sampler) return unexpected(sampler.error());
    // All four entries are needed even though reflections are off: WebGPU checks a group against
    // its whole layout, whatever the shader goes on to read.
    return gpu::create_bind_group(device, "zk.Terrain.bg.reflection", pipeline.reflection_layout,
                                  {gpu::buffer_entry(0, uniforms->buffer()), gpu::view_entry(1, colour->create_view()),
                                   gpu::sampler_entry(2, *sampler), gpu::view_entry(3, depth->create_view())});
}

}  // namespace qv::scene
