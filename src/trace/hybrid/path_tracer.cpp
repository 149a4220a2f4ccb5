/*
 * Builds the whole tracer in one pass: device limits are checked first, then shader modules, bind
 * group layouts and compute pipelines are made. The public constructors differ only in the source,
 * scene layout and fused flag they hand on, and all of them end in create_on_device. Two kinds of
 * failure are kept apart: a limit, layout or pipeline layout error ends construction, while a
 * refused shader module or pipeline only leaves an empty LabeledPipeline behind. A render meets
 * such a refusal later, when it asks for the pipeline through usable().
 */
#include "trace/hybrid/path_tracer.hpp"

#include <array>
#include <utility>

#include "foundation/core/degradation.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "shaders/fused_sources.hpp"
#include "shaders/hybrid_sources.hpp"
#include "trace/hybrid/device_needs.hpp"
#include "trace/wavefront/kernels.hpp"

namespace qv::trace::hybrid {
namespace {

constexpr WGPUShaderStage kTracerStages = WGPUShaderStage_Compute;

WGPUBindGroupLayoutEntry tracer_uniform_entry(std::uint32_t binding) {
    return gpu::buffer_layout_entry(binding, kTracerStages, WGPUBufferBindingType_Uniform);
}
WGPUBindGroupLayoutEntry tracer_read_only_entry(std::uint32_t binding) {
    return gpu::buffer_layout_entry(binding, kTracerStages, WGPUBufferBindingType_ReadOnlyStorage);
}
WGPUBindGroupLayoutEntry tracer_read_write_entry(std::uint32_t binding) {
    return gpu::buffer_layout_entry(binding, kTracerStages, WGPUBufferBindingType_Storage);
}
// Unfilterable float lets 32-bit float textures be bound without the device feature for filtering
// them; in exchange the shader may not read them through a filtering sampler.
WGPUBindGroupLayoutEntry tracer_texture_entry(std::uint32_t binding) {
    return gpu::texture_layout_entry(binding, kTracerStages, WGPUTextureSampleType_UnfilterableFloat,
                                     WGPUTextureViewDimension_2D);
}
// The format is part of the layout, so it must equal the one the shader declares at this binding,
// and a texture view of another format cannot be bound there.
WGPUBindGroupLayoutEntry tracer_output_entry(std::uint32_t binding, WGPUTextureFormat format) {
    return gpu::storage_texture_layout_entry(binding, kTracerStages, format, WGPUTextureViewDimension_2D,
                                             WGPUStorageTextureAccess_WriteOnly);
}

// One pipeline of a module through the scoped creator: a refusal is
// recorded there and leaves the pipeline empty.
LabeledPipeline tracer_scoped_pipeline(const gpu::Device& device, const char* label, const gpu::PipelineLayout& layout,
                                const gpu::resources::shader_registry::LabeledShaderModule* module, const char* entry_point,
                                const std::string& module_failure) {
    // The label is set before anything can fail, so a refused pipeline can still be named by
    // usable().
    LabeledPipeline made{label, {}};
    if (!module) {
        // The module itself was refused: every pipeline made from it is.
        record_degradation("validation_error", label, module_failure);
        return made;
    }
    // Only success fills the pipeline. The error is not returned from here, which lets the caller
    // go on to the next pipeline.
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = label, .layout = layout, .compute = {module->module, entry_point}});
    if (pipeline.ok()) made.pipeline = std::move(*pipeline);
    return made;
}

// Holds either a module or the text of its refusal. The text is kept so that each pipeline
// depending on the module can record the same cause under its own label.
struct ModuleOrFailure {
    std::optional<gpu::resources::shader_registry::LabeledShaderModule> module;
    std::string failure;

    // Null stands for a refused module. The pointer leads into this object, so the object has to
    // outlive the pipeline creation that uses it; create_on_device keeps each one in a named local
    // for that reason.
    const gpu::resources::shader_registry::LabeledShaderModule* get() const { return module ? &*module : nullptr; }
};

ModuleOrFailure tracer_module(const gpu::Device& device, std::string_view label, std::string_view source) {
    auto module = gpu::resources::shader_registry::create_labeled_shader_module(device, label, source);
    if (!module.ok()) return {std::nullopt, module.error().message()};
    return {std::move(*module), {}};
}

}  // namespace

// The returned pointer refers to the member itself, so it holds only while this LabeledPipeline
// lives and is not moved from or reassigned.
Result<const gpu::ComputePipeline*> LabeledPipeline::usable() const {
    if (!pipeline) return unexpected(Error::render("pipeline " + label + " was refused by the device (validation_error)"));
    return &pipeline;
}

// Binding numbers and kinds have to agree with what the kernel declares in group 1. Four of the
// five entries are storage buffers; binding 1 is the uniform.
Result<gpu::BindGroupLayout> HybridPathTracer::create_default_scene_layout(const gpu::Device& device) {
    return gpu::create_bind_group_layout(device, "hybrid-pt-bgl1-scene",
                                         {tracer_read_only_entry(0), tracer_uniform_entry(1), tracer_read_only_entry(2), tracer_read_only_entry(3),
                                          tracer_read_only_entry(4)});
}

Result<HybridPathTracer> HybridPathTracer::create() { return create_with_source(shaders::hybrid_kernel()); }

// Bindings 0 to 4 repeat the default scene's kinds, so shader code that reads only those works
// with either layout. Binding 7 is the one entry here the shader may write.
Result<gpu::BindGroupLayout> HybridPathTracer::create_fused_scene_layout(const gpu::Device& device) {
    return gpu::create_bind_group_layout(
        device, "hybrid-pt-bgl1-scene-fused",
        {tracer_read_only_entry(0), tracer_uniform_entry(1), tracer_read_only_entry(2), tracer_read_only_entry(3),
         tracer_read_only_entry(4), tracer_uniform_entry(5), tracer_read_only_entry(6), tracer_read_write_entry(7),
         tracer_read_only_entry(8), tracer_read_only_entry(9), tracer_read_only_entry(10), tracer_uniform_entry(11)});
}

// The source is assembled before the scene layout is made, so an assembly error returns with no
// GPU object to release. The true flag is what fused() reports later.
Result<HybridPathTracer> HybridPathTracer::create_fused() {
    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    auto source = shaders::fused_kernel();
    QV_TRY(source);
    auto scene = create_fused_scene_layout((*context)->device());
    QV_TRY(scene);
    return create_with_source_and_scene(std::move(*source), std::move(*scene), true);
}

Result<HybridPathTracer> HybridPathTracer::create_with_source(std::string source) {
    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    auto scene = create_default_scene_layout((*context)->device());
    QV_TRY(scene);
    return create_with_source_and_scene(std::move(source), std::move(*scene), false);
}

// The scene layout must have been made on the process device, because WebGPU objects of different
// devices cannot be combined in one pipeline layout.
Result<HybridPathTracer> HybridPathTracer::create_with_source_and_scene(std::string source,
                                                                        gpu::BindGroupLayout scene, bool fused) {
    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    return create_on_device((*context)->device(), source, std::move(scene), fused);
}

// The limit check comes before the kernel is compiled, so an unfit device costs no shader work.
// The source is only read during the call, while the scene layout is taken over and kept in the
// tracer.
Result<HybridPathTracer> HybridPathTracer::create_on_device(const gpu::Device& device, std::string_view source,
                                                            gpu::BindGroupLayout scene, bool fused) {
    // Refused here rather than at the first dispatch of the output group.
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    QV_TRY(check_device_limits(*limits));

    // A refusal here does not return. Five pipelines are made from this module, and each then
    // records the failure and stays empty, while the two restir pipelines have modules of their
    // own and are unaffected.
    const ModuleOrFailure kernel = tracer_module(device, "hybrid-pt-kernel", source);

    HybridPathTracer tracer;
    tracer.fused_ = fused;
    // Layouts are stored straight into the tracer, since bind groups made for a render need the
    // same layouts after construction.
    HybridBindGroupLayouts& l = tracer.layouts_;
    l.scene = std::move(scene);
    // Fills a slot only on success. On an error the caller returns at once, and the local tracer
    // releases the layouts made so far.
    const auto layout = [&](gpu::BindGroupLayout& slot, std::string_view label,
                            std::initializer_list<WGPUBindGroupLayoutEntry> entries) -> Result<void> {
        auto made = gpu::create_bind_group_layout(device, label, entries);
        QV_TRY(made);
        slot = std::move(*made);
        return {};
    };
    // Group 0 of every pipeline layout below, so the uniforms are bound the same way whichever
    // pipeline runs.
    QV_TRY(layout(l.uniforms, "hybrid-pt-bgl0-uniforms", {tracer_uniform_entry(0), tracer_uniform_entry(1)}));
    // The numbers have gaps because they follow the shader's bindings: 8 and 9 appear only in the
    // terrain G-buffer layout. The four writable buffers here and the four storage buffers of the
    // default scene make 8 in one stage, which is WebGPU's default limit. The fused scene has
    // nine, giving 13, so it needs a device with a raised limit.
    QV_TRY(layout(l.accum, "hybrid-pt-bgl2-accum",
                  {tracer_read_write_entry(0), tracer_texture_entry(1), tracer_texture_entry(2), tracer_uniform_entry(3), tracer_read_write_entry(4),
                   tracer_read_write_entry(5), tracer_texture_entry(6), tracer_read_write_entry(7), tracer_uniform_entry(10),
                   tracer_texture_entry(16)}));
    // Eight storage textures in one stage, against a WebGPU default limit of four. Adding an entry
    // raises what the device has to allow, so the limit check must keep step with this list.
    QV_TRY(layout(l.output, "hybrid-pt-bgl3-out",
                  {tracer_output_entry(0, WGPUTextureFormat_RGBA16Float), tracer_output_entry(1, WGPUTextureFormat_RGBA16Float),
                   tracer_output_entry(2, WGPUTextureFormat_RGBA16Float), tracer_output_entry(3, WGPUTextureFormat_R32Float),
                   tracer_output_entry(4, WGPUTextureFormat_RGBA16Float), tracer_output_entry(5, WGPUTextureFormat_RGBA16Float),
                   tracer_output_entry(6, WGPUTextureFormat_RGBA16Float), tracer_output_entry(7, WGPUTextureFormat_RGBA8Unorm)}));
    // Takes the place of the accum layout in group 2. Bindings 1, 2, 3 and 10 keep the kinds they
    // have there, because both layouts serve entry points of the same module.
    QV_TRY(layout(l.terrain_gbuffer, "hybrid-pt-bgl2-terrain-gbuffer",
                  {tracer_texture_entry(1), tracer_texture_entry(2), tracer_uniform_entry(3), tracer_read_write_entry(8), tracer_read_write_entry(9),
                   tracer_uniform_entry(10)}));
    QV_TRY(layout(l.restir_temporal, "hybrid-pt-bgl-restir-temporal",
                  {tracer_read_only_entry(0), tracer_read_only_entry(1), tracer_read_write_entry(2)}));
    // Takes the place of the scene in group 1 for the spatial pass, so that pass does not depend
    // on the scene layout the caller gave.
    QV_TRY(layout(l.restir_spatial_scene, "hybrid-pt-bgl-restir-spatial-scene",
                  {tracer_read_only_entry(4), tracer_read_only_entry(5), tracer_read_only_entry(10), tracer_read_only_entry(11)}));
    QV_TRY(layout(l.restir_spatial_reuse, "hybrid-pt-bgl-restir-spatial-reuse",
                  {tracer_read_only_entry(0), tracer_read_write_entry(1)}));
    // A pipeline layout numbers its groups by position. The temporal kernel has its buffers in
    // group 2, so this entry fills group 1 to keep them there.
    QV_TRY(layout(l.empty, "hybrid-pt-bgl-empty", {}));

    // The pipeline layouts go once the pipelines hold them.
    auto main_layout = gpu::create_pipeline_layout(device, "hybrid-pt-pipeline-layout",
                                                   {&l.uniforms, &l.scene, &l.accum, &l.output});
    QV_TRY(main_layout);
    // The main, terrain and publish pipelines share this four-group layout, so bind groups made
    // for one fit the others.
    tracer.pipeline_ = tracer_scoped_pipeline(device, "hybrid-pt-compute", *main_layout, kernel.get(), "main", kernel.failure);
    tracer.terrain_pipeline_ = tracer_scoped_pipeline(device, "hybrid-pt-terrain-compute", *main_layout, kernel.get(),
                                               "main_terrain", kernel.failure);

    // Has no group 3: the spectral entry point writes its results to buffers. An entry point that
    // used the output textures would be refused with this layout.
    auto voduza_layout = gpu::create_pipeline_layout(device, "hybrid-pt-voduza-spectral-reference-layout",
                                                     {&l.uniforms, &l.scene, &l.accum});
    QV_TRY(voduza_layout);
    tracer.voduza_pipeline_ = tracer_scoped_pipeline(device, "hybrid-pt-voduza-spectral-reference-compute", *voduza_layout,
                                              kernel.get(), "main_voduza_spectral_reference", kernel.failure);

    // Differs from the spectral layout only in group 2, and likewise binds no output textures.
    auto gbuffer_layout = gpu::create_pipeline_layout(device, "hybrid-pt-terrain-gbuffer-layout",
                                                      {&l.uniforms, &l.scene, &l.terrain_gbuffer});
    QV_TRY(gbuffer_layout);
    tracer.terrain_gbuffer_pipeline_ = tracer_scoped_pipeline(device, "hybrid-pt-terrain-gbuffer-compute", *gbuffer_layout,
                                                       kernel.get(), "main_terrain_gbuffer", kernel.failure);

    // A separate module, so a refusal of it empties only the temporal pipeline. Its entry point is
    // also called "main", which does not clash because names are looked up per module.
    const ModuleOrFailure temporal = tracer_module(
        device, "hybrid-pt-restir-temporal", trace::wavefront::kernel_source(trace::wavefront::Kernel::RestirTemporal));
    auto temporal_layout = gpu::create_pipeline_layout(device, "hybrid-pt-restir-temporal-layout",
                                                       {&l.uniforms, &l.empty, &l.restir_temporal});
    QV_TRY(temporal_layout);
    tracer.restir_temporal_pipeline_ = tracer_scoped_pipeline(device, "hybrid-pt-restir-temporal-compute", *temporal_layout,
                                                       temporal.get(), "main", temporal.failure);

    const ModuleOrFailure spatial = tracer_module(
        device, "hybrid-pt-restir-spatial", trace::wavefront::kernel_source(trace::wavefront::Kernel::RestirSpatial));
    // Groups 1 and 2 both belong to this pass; only the uniforms are shared with the other
    // pipelines.
    auto spatial_layout = gpu::create_pipeline_layout(
        device, "hybrid-pt-restir-spatial-layout", {&l.uniforms, &l.restir_spatial_scene, &l.restir_spatial_reuse});
    QV_TRY(spatial_layout);
    tracer.restir_spatial_pipeline_ = tracer_scoped_pipeline(device, "hybrid-pt-restir-spatial-compute", *spatial_layout,
                                                      spatial.get(), "main", spatial.failure);

    // Made from the first kernel module, which is still alive here, as is main_layout.
    tracer.terrain_publish_pipeline_ = tracer_scoped_pipeline(device, "hybrid-pt-terrain-publish-compute", *main_layout,
                                                       kernel.get(), "main_terrain_publish", kernel.failure);
    return tracer;
}

}  // namespace qv::trace::hybrid
