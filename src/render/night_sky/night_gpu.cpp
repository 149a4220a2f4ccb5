/*
 * Builds the overlay's GPU objects once and then draws the night's records as instanced quads. The
 * vertex stage reads the records from a storage buffer, so there are no vertex buffers, and the
 * fragment stage can sample the Moon's albedo. The caller keeps the resources, uploads records
 * with write_instances and passes the count it returns to draw inside an open render pass. Group 0
 * belongs to the overlay and group 1 to the caller's camera; the pipeline layout and draw must
 * agree on that order.
 */
#include "render/night_sky/night_gpu.hpp"

#include <algorithm>

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/night_sky/moon_albedo.hpp"
#include "shaders/library.hpp"

namespace qv::render::night_sky {

namespace {

using geo::astro::night::kInstanceBufferBytes;
using geo::astro::night::kInstanceCapacity;
using geo::astro::night::NightInstance;

// Binding numbers 0, 1 and 2 must match the entries create_resources binds and the shader's
// declarations. The size given for the buffer is that of one record, not of the full capacity. The
// texture is declared as filterable float because the sampler at binding 2 filters.
Result<gpu::BindGroupLayout> night_layout(const gpu::Device& device) {
    return gpu::create_bind_group_layout(
        device, "astro.night.bgl",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage,
                                  sizeof(NightInstance)),
         gpu::texture_layout_entry(1, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)});
}

Result<gpu::resources::TrackedTexture> moon_albedo_texture(const gpu::Device& device, const gpu::Queue& queue) {
    // R8Unorm stores one byte per texel and reads back as 0 to 1 in the red channel, so a byte of
    // 51 becomes 0.2.
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("astro.night.moon_albedo", kMoonAlbedoWidth, kMoonAlbedoHeight,
                                WGPUTextureFormat_R8Unorm,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
    QV_TRY(texture);
    // At one byte per texel a row is 128 bytes, and 64 rows make 8192 bytes, exactly the length of
    // the span. Queue writes are free of the 256-byte row alignment that buffer-to-texture copies
    // require, so the rows need no padding.
    gpu::write_texture(queue, gpu::TextureRegion{.texture = texture->texture()}, moon_albedo_texels(),
                       gpu::TexelLayout{.bytes_per_row = kMoonAlbedoWidth, .rows_per_image = kMoonAlbedoHeight},
                       gpu::Extent3D{kMoonAlbedoWidth, kMoonAlbedoHeight, 1});
    return texture;
}

}  // namespace

// Each step returns its error at once, and the objects made so far are released as locals, so a
// caller gets a complete set or none. The format must be that of the colour target the overlay
// will be drawn into.
Result<NightGpuResources> create_resources(const gpu::Device& device, const gpu::Queue& queue,
                                           const gpu::BindGroupLayout& camera_layout, WGPUTextureFormat format) {
    auto layout = night_layout(device);
    QV_TRY(layout);
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, kNightShaderLabel,
                                                                shaders::required_text(kNightShaderPath));
    QV_TRY(shader);
    // List position is group index: the overlay's layout is group 0 and the camera's is group 1.
    auto pipeline_layout = gpu::create_pipeline_layout(device, "astro.night.pl", {&*layout, &camera_layout});
    QV_TRY(pipeline_layout);
    // Blending depends on order, so records later in the buffer are laid over earlier ones where
    // they overlap. No depth state is set, and culling is off, so the winding of the quads does
    // not matter.
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(
        device, gpu::RenderPipelineSpec{
                    .label = "astro.night.pipeline",
                    .layout = *pipeline_layout,
                    .vertex = {.module = shader->module, .entry_point = "vs_night"},
                    .fragment = gpu::ShaderStage{.module = shader->module, .entry_point = "fs_night"},
                    .targets = {gpu::ColorTarget{.format = format, .blend = gpu::alpha_blending()}},
                    .topology = WGPUPrimitiveTopology_TriangleList,
                    .cull = WGPUCullMode_None,
                });
    QV_TRY(pipeline);
    // Sized for the full capacity up front. Later uploads reuse the same buffer, and the bind
    // group made below stays valid.
    auto instances = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{.label = "astro.night.instances",
                                .size = kInstanceBufferBytes,
                                .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst});
    QV_TRY(instances);
    auto albedo = moon_albedo_texture(device, queue);
    QV_TRY(albedo);
    gpu::TextureView albedo_view = albedo->create_view();
    // The disc samples u in [0.25, 0.75] only; v reaches the poles, where
    // clamping keeps the polar rows rather than wrapping to the other pole.
    auto sampler = gpu::create_sampler(device, gpu::SamplerSpec{.label = "astro.night.moon_sampler",
                                                                .address_u = WGPUAddressMode_Repeat,
                                                                .mag_filter = WGPUFilterMode_Linear,
                                                                .min_filter = WGPUFilterMode_Linear});
    QV_TRY(sampler);
    auto group = gpu::create_bind_group(device, "astro.night.bg", *layout,
                                        {gpu::buffer_entry(0, instances->buffer()),
                                         gpu::view_entry(1, albedo_view), gpu::sampler_entry(2, *sampler)});
    QV_TRY(group);
    // The bind group refers to this very buffer, view and sampler. Replacing any of them later
    // means making a new group, whereas rewriting the buffer's contents does not.
    return NightGpuResources{.layout = std::move(*layout),
                             .pipeline = std::move(*pipeline),
                             .instances = std::move(*instances),
                             .moon_albedo = std::move(*albedo),
                             .moon_albedo_view = std::move(albedo_view),
                             .moon_sampler = std::move(*sampler),
                             .bind_group = std::move(*group)};
}

// Records beyond the capacity are dropped from the end: with five too many, the last five are not
// drawn. Each call overwrites from offset 0, and queue writes land before the next submit, so two
// calls before one submit leave the second set for all its draws.
std::uint32_t write_instances(const gpu::Queue& queue, const NightGpuResources& resources,
                              std::span<const NightInstance> records) {
    const std::size_t count = std::min(records.size(), kInstanceCapacity);
    // An empty night writes nothing and leaves old records in the buffer; the returned zero keeps
    // draw from showing them.
    if (count == 0) return 0;
    gpu::write_buffer(queue, resources.instances.buffer(), 0, gpu::bytes_of(records.first(count)));
    return static_cast<std::uint32_t>(count);
}

// Pass the count from the latest write_instances; a larger one would draw leftover or unwritten
// records. The camera group must fit the layout given to create_resources, and the pass must have
// the matching colour format and no depth attachment.
void draw(gpu::RenderPass& pass, const NightGpuResources& resources, const gpu::BindGroup& camera,
          std::uint32_t count) {
    if (count == 0) return;
    pass.set_pipeline(resources.pipeline);
    pass.set_bind_group(0, resources.bind_group);
    pass.set_bind_group(1, camera);
    // Six vertices make the two triangles of one quad, and each record is one instance: 10 records
    // run the vertex stage for 60 vertices.
    pass.draw(6, count);
}

}  // namespace qv::render::night_sky
