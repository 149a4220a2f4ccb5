#include "viewer/core/lit_pipeline.hpp"

#include "foundation/util/console_lines.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/core/scoped_pipelines.hpp"

namespace qv::viewer {

namespace {

constexpr std::string_view kLitPipeline = "viewer.lit.pipeline";
constexpr int kLitShaderVersion = 3;

WGPUBindGroupLayoutEntry unfilterable(std::uint32_t binding) {
    return unfilterable_texture_entry(binding, WGPUShaderStage_Compute);
}

}  // namespace

gpu::SamplerSpec environment_sampler_spec(std::string label) {
    gpu::SamplerSpec spec = gpu::clamped_sampler(std::move(label), WGPUFilterMode_Linear);
    spec.mipmap_filter = WGPUMipmapFilterMode_Linear;
    spec.lod_min = 0.0f;
    spec.lod_max = 32.0f;
    return spec;
}

Result<LitResources> create_lit_resources(const gpu::Device& device) {
    auto layout = gpu::create_bind_group_layout(
        device, "viewer.lit.bgl",
        {unfilterable(0), unfilterable(1), unfilterable(2),
         gpu::storage_texture_layout_entry(3, WGPUShaderStage_Compute, WGPUTextureFormat_RGBA8Unorm,
                                           WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(4, WGPUShaderStage_Compute, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_Cube),
         gpu::sampler_layout_entry(5, WGPUShaderStage_Compute, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(6, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(7, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform)});
    if (!layout) return unexpected(std::move(layout).error());
    auto shader = viewer_shader(device, "viewer.lit.compute.shader", {"src/shaders/viewer/lit.wgsl"}, kLitPipeline);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "viewer.lit.pl", {&*layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    std::optional<gpu::ComputePipeline> pipeline;
    if (shader) {
        gpu::ComputePipelineSpec spec;
        spec.label = std::string(kLitPipeline);
        spec.layout = *pipeline_layout;
        spec.compute = {shader->module, "cs_main", {}};
        pipeline = scoped_compute_pipeline(device, spec);
    }
    foundation::util::print_line_out("[viewer] lit compute WGSL version " + std::to_string(kLitShaderVersion) + " compiled");

    const LitParams initial;
    auto uniform = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{"viewer.lit.uniform", gpu::bytes_of(initial),
                                    WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    if (!uniform) return unexpected(std::move(uniform).error());
    const LitViewRotation identity;
    auto rotation = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{"viewer.lit.view_rotation", gpu::bytes_of(identity),
                                    WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    if (!rotation) return unexpected(std::move(rotation).error());

    auto dummy = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d_array("viewer.lit.dummy.env", 1, 1, 6, WGPUTextureFormat_RGBA8Unorm,
                                      WGPUTextureUsage_TextureBinding));
    if (!dummy) return unexpected(std::move(dummy).error());
    auto view = dummy->create_view(gpu::view_cube("viewer.lit.dummy.env.view"));
    if (!view) return unexpected(std::move(view).error());
    auto sampler = gpu::create_sampler(device, environment_sampler_spec("viewer.lit.dummy.env.sampler"));
    if (!sampler) return unexpected(std::move(sampler).error());
    return LitResources{std::move(*layout), std::move(pipeline),  std::move(*uniform), std::move(*rotation),
                        std::move(*dummy),  std::move(*view),     std::move(*sampler)};
}

}  // namespace qv::viewer
