#include "viewer/core/sky_resources.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/library.hpp"
#include "viewer/core/scoped_pipelines.hpp"
#include "viewer/core/sky_params.hpp"

namespace qv::viewer {

namespace {

constexpr std::string_view kSkyPipeline = "viewer.sky.pipeline";
constexpr std::string_view kSkyShaderPath = "src/shaders/viewer/sky.wgsl";
constexpr std::string_view kPresentShaderPath = "src/shaders/viewer/sky_present.wgsl";

#ifdef QUARVEX_VIEWER_TEST_HOOKS
std::optional<std::string>& compute_override() {
    static std::optional<std::string> text;
    return text;
}
std::optional<std::string>& present_override() {
    static std::optional<std::string> text;
    return text;
}
#endif

Result<gpu::resources::shader_registry::LabeledShaderModule> sky_module(const gpu::Device& device) {
#ifdef QUARVEX_VIEWER_TEST_HOOKS
    if (compute_override()) return gpu::resources::shader_registry::create_labeled_shader_module(device, "viewer.sky.shader", *compute_override());
#endif
    return gpu::resources::shader_registry::create_library_module(device, "viewer.sky.shader",
                                                  {shaders::kDeterminismIncludePath, shaders::kHosekWilkieIncludePath,
                                                   shaders::kSkyUpYPath, shaders::kAnalyticSkyPath, kSkyShaderPath});
}

std::optional<gpu::resources::shader_registry::LabeledShaderModule> present_module(const gpu::Device& device) {
#ifdef QUARVEX_VIEWER_TEST_HOOKS
    if (present_override()) {
        auto module = gpu::resources::shader_registry::create_labeled_shader_module(device, "viewer.sky.present.shader",
                                                                    *present_override());
        if (!module) {
            record_pipeline_refusal("viewer.sky.present.depth_pipeline", module.error().message());
            record_pipeline_refusal("viewer.sky.present.flat_pipeline", module.error().message());
            return std::nullopt;
        }
        return std::move(*module);
    }
#endif
    return viewer_shader(device, "viewer.sky.present.shader", {kPresentShaderPath},
                         "viewer.sky.present.depth_pipeline");
}

Error sky_pipeline_error(std::string_view message) {
    return Error::device(std::string(kSkyPipeline) + ": " + std::string(message));
}

}  // namespace

#ifdef QUARVEX_VIEWER_TEST_HOOKS
void set_sky_shader_overrides_for_test(std::optional<std::string> compute, std::optional<std::string> present) {
    compute_override() = std::move(compute);
    present_override() = std::move(present);
}
#endif

Result<SkyResources> create_sky_resources(const gpu::Device& device, const gpu::Queue& queue,
                                          WGPUTextureFormat surface_format) {
    auto layout0 = gpu::create_bind_group_layout(
        device, "viewer.sky.bgl0",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::storage_texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureFormat_RGBA16Float,
                                           WGPUTextureViewDimension_2D)});
    if (!layout0) return unexpected(std::move(layout0).error());
    auto layout1 = gpu::create_bind_group_layout(
        device, "viewer.sky.bgl1",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | WGPUShaderStage_Compute,
                                  WGPUBufferBindingType_Uniform)});
    if (!layout1) return unexpected(std::move(layout1).error());

    // The sky is mandatory: a refused module ends the set-up like a
    // refused pipeline, under the pipeline's name.
    auto module = sky_module(device);
    if (!module) {
        record_pipeline_refusal(kSkyPipeline, module.error().message());
        return unexpected(sky_pipeline_error(module.error().message()));
    }
    auto pipeline_layout = gpu::create_pipeline_layout(device, "viewer.sky.pl", {&*layout0, &*layout1});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    gpu::ComputePipelineSpec compute;
    compute.label = std::string(kSkyPipeline);
    compute.layout = *pipeline_layout;
    compute.compute = {module->module, "cs_render_sky", {}};
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(device, compute);
    if (!pipeline) return unexpected(sky_pipeline_error(pipeline.error().message()));

    const SkyParams initial = make_sky_params({0.3f, 0.8f, -0.5f}, 2.0f, 0.3f, 5.0f, 1.0f, 0, kDefaultSkyElevation);
    auto params = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{"viewer.sky.params", gpu::bytes_of(initial),
                                    WGPUBufferUsage_Uniform | WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst});
    if (!params) return unexpected(std::move(params).error());
    auto camera = gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("viewer.sky.camera", kSkyCameraBufferSize));
    if (!camera) return unexpected(std::move(camera).error());

    auto present_layout = gpu::create_bind_group_layout(
        device, "viewer.sky.present.bgl",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)});
    if (!present_layout) return unexpected(std::move(present_layout).error());
    gpu::SamplerSpec sampler_spec;
    sampler_spec.label = "viewer.sky.present.sampler";
    sampler_spec.mag_filter = WGPUFilterMode_Linear;
    sampler_spec.min_filter = WGPUFilterMode_Linear;
    auto sampler = gpu::create_sampler(device, sampler_spec);
    if (!sampler) return unexpected(std::move(sampler).error());

    auto night = render::night_sky::create_resources(device, queue, *layout1, WGPUTextureFormat_RGBA16Float);
    if (!night) return unexpected(std::move(night).error());

    SkyResources out{std::move(*layout0), std::move(*layout1), std::move(*pipeline), std::move(*params),
                     std::move(*camera), std::move(*present_layout), std::move(*sampler), present_module(device),
                     std::nullopt, std::nullopt, std::move(*night)};
    auto present_pl = gpu::create_pipeline_layout(device, "viewer.sky.present.pl", {&out.present_layout});
    if (!present_pl) return unexpected(std::move(present_pl).error());
    if (out.present_shader) {
        gpu::RenderPipelineSpec spec;
        spec.label = "viewer.sky.present.depth_pipeline";
        spec.layout = *present_pl;
        spec.vertex = {out.present_shader->module, "vs_present_sky", {}};
        spec.fragment = gpu::ShaderStage{out.present_shader->module, "fs_present_sky", {}};
        spec.targets = {gpu::ColorTarget{surface_format, std::nullopt, WGPUColorWriteMask_All}};
        spec.cull = WGPUCullMode_None;
        spec.depth_stencil = viewer_depth_state(false, WGPUCompareFunction_LessEqual);
        out.depth_pipeline = scoped_render_pipeline(device, spec);
        spec.label = "viewer.sky.present.flat_pipeline";
        spec.depth_stencil.reset();
        out.flat_pipeline = scoped_render_pipeline(device, spec);
    }
    return out;
}

Result<SkySnapshotResources> create_sky_snapshot_resources(const gpu::Device& device, const SkyResources& sky,
                                                           std::uint32_t width, std::uint32_t height) {
    auto camera =
        gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("viewer.sky.snapshot.camera", kSkyCameraBufferSize));
    if (!camera) return unexpected(std::move(camera).error());
    auto output = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("viewer.sky.output", width, height, WGPUTextureFormat_RGBA16Float,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding |
                                    WGPUTextureUsage_RenderAttachment));
    if (!output) return unexpected(std::move(output).error());
    gpu::TextureView view = output->create_view();
    auto compute_group = gpu::create_bind_group(device, "viewer.sky.snapshot.compute_bg", sky.layout0,
                                                {gpu::buffer_entry(0, sky.params.buffer()), gpu::view_entry(1, view)});
    if (!compute_group) return unexpected(std::move(compute_group).error());
    auto camera_group = gpu::create_bind_group(device, "viewer.sky.snapshot.camera_bg", sky.layout1,
                                               {gpu::buffer_entry(0, camera->buffer())});
    if (!camera_group) return unexpected(std::move(camera_group).error());
    auto present_group = gpu::create_bind_group(device, "viewer.sky.snapshot.present_bg", sky.present_layout,
                                                {gpu::view_entry(0, view), gpu::sampler_entry(1, sky.present_sampler)});
    if (!present_group) return unexpected(std::move(present_group).error());
    return SkySnapshotResources{std::move(*camera),        std::move(*output),        std::move(view),
                                std::move(*compute_group), std::move(*camera_group), std::move(*present_group),
                                width,                     height};
}

}  // namespace qv::viewer
