/*
 * Builds a one-off pipeline that samples the HDR view and writes the display colour to the 8-bit
 * view, then records one draw for it on the caller's encoder. Layout, shader, pipeline layout,
 * pipeline and bind group are made in dependency order, each checked before it is dereferenced.
 * Nothing is cached between calls, and submitting the encoder is left to the caller.
 */
#include "render/night_sky/night_resolve.hpp"

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"

namespace qv::render::night_sky {

Result<void> record_resolve(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                            const gpu::TextureView& hdr_view, const gpu::TextureView& sdr_view) {
    auto layout = gpu::create_bind_group_layout(
        device, "astro.night.resolve.bgl",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D)});
    QV_TRY(layout);
    auto shader = gpu::resources::shader_registry::create_library_module(device, kResolveShaderLabel,
                                                         {gpu::kFullscreenTrianglePath, kResolveShaderPath});
    QV_TRY(shader);
    gpu::resources::shader_registry::record_shader_use(*shader);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "astro.night.resolve.pl", {&*layout});
    QV_TRY(pipeline_layout);
    // The target format has to equal that of sdr_view. It is the plain Unorm format because the
    // shader writes sRGB-encoded values itself; an Srgb format would encode them a second time.
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(
        device, gpu::RenderPipelineSpec{
                    .label = "astro.night.resolve.pipeline",
                    .layout = *pipeline_layout,
                    .vertex = {.module = shader->module, .entry_point = std::string(gpu::kFullscreenVertexEntry)},
                    .fragment = gpu::ShaderStage{.module = shader->module, .entry_point = "fs_resolve"},
                    .targets = {gpu::ColorTarget{.format = WGPUTextureFormat_RGBA8Unorm}},
                });
    QV_TRY(pipeline);
    auto group = gpu::create_bind_group(device, "astro.night.resolve.bg", *layout, {gpu::view_entry(0, hdr_view)});
    QV_TRY(group);

    // The pass opens only after every creation has succeeded, so a failure above leaves no pass on
    // the encoder.
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, {.label = "astro.night.resolve.pass",
                  .colors = {gpu::ColorAttachment{.view = sdr_view, .clear = {0.0, 0.0, 0.0, 1.0}}}});
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, *group);
    // Three vertices make one triangle over the whole target; no vertex buffer is bound.
    pass.draw(3, 1);
    return {};
}

}  // namespace qv::render::night_sky
