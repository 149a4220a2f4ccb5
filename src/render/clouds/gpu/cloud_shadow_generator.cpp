/*
 * Creates the GPU objects for a compute pass that writes a square cloud-shadow texture, then
 * records that pass on request. `create` builds everything except the bind group, and the first
 * failing step returns its error. `generate` makes the bind group on its first successful call,
 * uploads the caller's parameter record and records one dispatch into the caller's encoder.
 * Submitting the encoder is left to the caller, so the texture holds no new result when `generate`
 * returns.
 */
#include "render/clouds/gpu/cloud_shadow_generator.hpp"

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"

namespace qv::render::clouds {

Result<CloudShadowGenerator> CloudShadowGenerator::create(const gpu::Device& device, std::uint32_t size,
                                                          std::uint32_t workgroups) {
    auto uniforms = gpu::resources::tracked_create_buffer(
        device, {"cloud_shadow_uniforms", kUniformBytes, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, false});
    if (!uniforms) return unexpected(uniforms.error());
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("cloud_shadow_texture", size, size, WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding));
    if (!texture) return unexpected(texture.error());
    // From here a failed step returns early and destroys this local generator, which owns the
    // buffer and texture by then.
    CloudShadowGenerator generator(std::move(*uniforms), std::move(*texture));
    generator.size_ = size;
    generator.workgroups_ = workgroups;
    // Two views of one texture: the storage view is what the compute pass writes through, the
    // sampled view is handed out to readers.
    generator.sampled_view_ = generator.texture_.create_view();
    generator.storage_view_ = generator.texture_.create_view();

    gpu::SamplerSpec spec =
        gpu::sampler_with("cloud_shadow_sampler", WGPUFilterMode_Linear, WGPUAddressMode_Repeat);
    spec.mipmap_filter = WGPUMipmapFilterMode_Linear;
    auto sampler = gpu::create_sampler(device, gpu::context::deterministic_sampler(spec));
    if (!sampler) return unexpected(sampler.error());
    generator.sampler_ = *sampler;

    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(
        device, kShaderLabel, shaders::required_text("src/shaders/cloud_shadows.wgsl"));
    if (!shader) return unexpected(shader.error());
    generator.shader_label_ = shader->label;
    auto layout = gpu::create_bind_group_layout(
        device, "cloud_shadow_bind_group_layout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform, kUniformBytes),
         gpu::storage_texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureFormat_RGBA8Unorm,
                                           WGPUTextureViewDimension_2D)});
    if (!layout) return unexpected(layout.error());
    generator.layout_ = *layout;
    // Takes the address of the stored layout, so `layout_` must be assigned first. `generate`
    // builds its bind group from the same layout, which keeps group 0 compatible with the
    // pipeline.
    auto pipeline_layout = gpu::create_pipeline_layout(device, "cloud_shadow_pipeline_layout", {&generator.layout_});
    if (!pipeline_layout) return unexpected(pipeline_layout.error());
    gpu::ComputePipelineSpec pipeline_spec;
    pipeline_spec.label = "cloud_shadow_pipeline";
    pipeline_spec.layout = *pipeline_layout;
    pipeline_spec.compute = {shader->module, "cs_generate_cloud_shadows", {}};
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(device, pipeline_spec);
    if (!pipeline) return unexpected(pipeline.error());
    generator.pipeline_ = *pipeline;
    return generator;
}

Result<void> CloudShadowGenerator::generate(const gpu::Device& device, const gpu::Queue& queue,
                                            const gpu::CommandEncoder& encoder,
                                            std::span<const std::uint8_t, kUniformBytes> uniforms) {
    // The group can be reused because the buffer and storage view it references are not replaced
    // after `create`. If creation fails, `bind_group_` stays empty and the next call tries again.
    if (!bind_group_) {
        auto group = gpu::create_bind_group(
            device, "cloud_shadow_bind_group", layout_,
            {gpu::buffer_entry(0, uniform_buffer_.buffer()), gpu::view_entry(1, storage_view_)});
        if (!group) return unexpected(group.error());
        bind_group_ = *group;
    }
    // A queue write lands before any command buffer submitted after it, not at this point in the
    // encoder. Two generations recorded before one submission would therefore both read the second
    // record.
    gpu::write_buffer(queue, uniform_buffer_.buffer(), 0, uniforms);
    gpu::resources::shader_registry::record_shader_use(shader_label_);
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "cloud_shadow_generation_pass");
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bind_group_);
    // The counts are in workgroups, not texels. With groups of 8 x 8, a 512-texel side needs 64
    // here; `create` takes both numbers as given and does not derive one from the other.
    pass.dispatch(workgroups_, workgroups_, 1);
    // The pass must end before the encoder can begin another pass or be finished.
    pass.end();
    return {};
}

}  // namespace qv::render::clouds
