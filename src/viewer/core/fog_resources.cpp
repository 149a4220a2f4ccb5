#include "viewer/core/fog_resources.hpp"

#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/core/fog_params.hpp"
#include "viewer/core/scoped_pipelines.hpp"

namespace qv::viewer {

namespace {

constexpr std::string_view kFogShaderPath = "src/shaders/viewer/volumetric.wgsl";
constexpr std::string_view kUpsampleShaderPath = "src/shaders/viewer/fog_upsample.wgsl";
// These labels name the pipelines on the device and also the refusals recorded when their shader
// module fails.
constexpr std::string_view kRaymarchPipeline = "viewer.fog.pipeline";
constexpr std::string_view kFroxelBuildPipeline = "viewer.fog.froxel.build";
constexpr std::string_view kFroxelApplyPipeline = "viewer.fog.froxel.apply";
constexpr std::string_view kUpsamplePipeline = "viewer.fog.upsample.pipeline";
constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;

// Callers pass the same size here and when the buffer is created, so a block that grows changes
// its layout and its buffer together.
WGPUBindGroupLayoutEntry uniform(std::uint32_t binding, std::uint64_t size) {
    return gpu::buffer_layout_entry(binding, kCompute, WGPUBufferBindingType_Uniform, size);
}
WGPUBindGroupLayoutEntry sampled_2d(std::uint32_t binding, WGPUTextureSampleType type) {
    return gpu::texture_layout_entry(binding, kCompute, type, WGPUTextureViewDimension_2D);
}
WGPUBindGroupLayoutEntry filtering_sampler(std::uint32_t binding) {
    return gpu::sampler_layout_entry(binding, kCompute, WGPUSamplerBindingType_Filtering);
}
// The format is part of the layout, and a storage view bound here must have it: the froxel volume
// below is created as RGBA16Float, and the window-sized fog outputs bound through layout2 have to
// be as well.
WGPUBindGroupLayoutEntry fog_storage(std::uint32_t binding, WGPUTextureViewDimension dimension) {
    return gpu::storage_texture_layout_entry(binding, kCompute, WGPUTextureFormat_RGBA16Float, dimension);
}

#ifdef QUARVEX_VIEWER_TEST_HOOKS
// One slot for the whole process, made on first use and handed out by reference, so that the
// setter and the creation code see the same text.
std::optional<std::string>& fog_override() {
    static std::optional<std::string> text;
    return text;
}
std::optional<std::string>& upsample_override() {
    static std::optional<std::string> text;
    return text;
}
#endif

// The module of the library text at `path`, or of the test build's
// replacement for it.
Result<gpu::resources::shader_registry::LabeledShaderModule> fog_module(const gpu::Device& device, std::string_view label,
                                                        std::string_view path,
                                                        [[maybe_unused]] const std::optional<std::string>& replacement) {
#ifdef QUARVEX_VIEWER_TEST_HOOKS
    if (replacement) return gpu::resources::shader_registry::create_labeled_shader_module(device, label, *replacement);
#endif
    // Reached in test builds too when no replacement is set.
    return gpu::resources::shader_registry::create_library_module(device, label, {path});
}

// Clamped in u, v and w, linear within a level, nearest between levels.
Result<gpu::Sampler> linear_sampler(const gpu::Device& device, std::string label) {
    // Clamping makes a lookup beyond the edge take the nearest edge texel, so history or froxels
    // from the opposite side never bleed in.
    gpu::SamplerSpec spec = gpu::clamped_sampler(std::move(label), WGPUFilterMode_Linear);
    spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    return gpu::create_sampler(device, spec);
}

// An empty result means the pipeline was refused; callers store it as it is and do not treat it as
// an error. The entry name must exist in the module.
std::optional<gpu::ComputePipeline> compute_pipeline(const gpu::Device& device, std::string_view label,
                                                     const gpu::PipelineLayout& layout,
                                                     const gpu::resources::shader_registry::LabeledShaderModule& module,
                                                     const char* entry) {
    gpu::ComputePipelineSpec spec;
    spec.label = std::string(label);
    spec.layout = layout;
    spec.compute = {module.module, entry, {}};
    return scoped_compute_pipeline(device, spec);
}

}  // namespace

#ifdef QUARVEX_VIEWER_TEST_HOOKS
// Takes effect at the next create_fog_resources call; pipelines already made keep their shader. An
// empty optional brings the library text back.
void set_fog_shader_overrides_for_test(std::optional<std::string> fog, std::optional<std::string> upsample) {
    fog_override() = std::move(fog);
    upsample_override() = std::move(upsample);
}
#endif

// Declares a local Result and leaves the function with its error if it failed; afterwards the
// value is reached with a star. It expands to several statements, so it cannot be the unbraced
// body of an if. Commas within braces are fine only inside the parentheses of a call, as in the
// uses below.
#define QV_TRY_ASSIGN(name, expression)                             \
    auto name = (expression);                                       \
    if (!name) return unexpected(std::move(name).error())

Result<FogResources> create_fog_resources(const gpu::Device& device) {
    // The view depth is the G-buffer's R32 float target, which no sampler
    // may filter: it is declared unfilterable and read with loads.
    QV_TRY_ASSIGN(layout0, gpu::create_bind_group_layout(
                               device, "viewer.fog.bgl0",
                               {uniform(0, sizeof(VolumetricParams)), uniform(1, kFogCameraSize),
                                sampled_2d(2, WGPUTextureSampleType_UnfilterableFloat), filtering_sampler(3)}));
    // The depth sample type and the comparison sampler belong together: the shader gets the result
    // of a depth test and not the depth. The array dimension lets one binding reach every cascade.
    QV_TRY_ASSIGN(layout1, gpu::create_bind_group_layout(
                               device, "viewer.fog.bgl1",
                               {gpu::texture_layout_entry(0, kCompute, WGPUTextureSampleType_Depth,
                                                          WGPUTextureViewDimension_2DArray),
                                gpu::sampler_layout_entry(1, kCompute, WGPUSamplerBindingType_Comparison),
                                uniform(2, sizeof(FogCsmUniforms))}));
    // The output is written at 0 while the history is sampled at 1. The full-size and the
    // half-size targets are bound through this same layout, so one march pipeline serves both
    // resolutions.
    QV_TRY_ASSIGN(layout2, gpu::create_bind_group_layout(
                               device, "viewer.fog.bgl2",
                               {fog_storage(0, WGPUTextureViewDimension_2D),
                                sampled_2d(1, WGPUTextureSampleType_Float), filtering_sampler(2)}));
    // Build and apply need separate layouts for group 3 because the same volume is written in one
    // and sampled in the other. The apply uses bindings 1 and 2 and leaves 0 to the build's
    // storage view, as both entry points come from one module.
    QV_TRY_ASSIGN(layout3_build, gpu::create_bind_group_layout(device, "viewer.fog.bgl3.build",
                                                               {fog_storage(0, WGPUTextureViewDimension_3D)}));
    QV_TRY_ASSIGN(layout3_apply,
                  gpu::create_bind_group_layout(
                      device, "viewer.fog.bgl3.apply",
                      {gpu::texture_layout_entry(1, kCompute, WGPUTextureSampleType_Float, WGPUTextureViewDimension_3D),
                       filtering_sampler(2)}));

#ifdef QUARVEX_VIEWER_TEST_HOOKS
    const std::optional<std::string>& fog_text = fog_override();
    const std::optional<std::string>& upsample_text = upsample_override();
#else
    const std::optional<std::string> fog_text, upsample_text;
#endif
    auto module = fog_module(device, "viewer.fog.shader", kFogShaderPath, fog_text);
    // One module serves three pipelines, so its failure is recorded once under each label. The
    // call goes on, and the upsample, which has a module of its own, can still be made.
    if (!module)
        for (std::string_view label : {kRaymarchPipeline, kFroxelBuildPipeline, kFroxelApplyPipeline})
            record_pipeline_refusal(label, module.error().message());
    // The position in the list is the group index, and the passes bind their groups in the same
    // order. The pipeline layouts are made even after a failed module, and a refusal here still
    // ends the call.
    QV_TRY_ASSIGN(raymarch_layout,
                  gpu::create_pipeline_layout(device, "viewer.fog.raymarch.pl", {&*layout0, &*layout1, &*layout2}));
    QV_TRY_ASSIGN(build_layout, gpu::create_pipeline_layout(device, "viewer.fog.froxel.build.pl",
                                                            {&*layout0, &*layout1, &*layout2, &*layout3_build}));
    QV_TRY_ASSIGN(apply_layout, gpu::create_pipeline_layout(device, "viewer.fog.froxel.apply.pl",
                                                            {&*layout0, &*layout1, &*layout2, &*layout3_apply}));
    std::optional<gpu::ComputePipeline> raymarch, froxel_build, froxel_apply;
    // Without the module all three stay empty, and FogManager::render then returns before it
    // writes or records anything.
    if (module) {
        raymarch = compute_pipeline(device, kRaymarchPipeline, *raymarch_layout, *module, "cs_volumetric");
        froxel_build = compute_pipeline(device, kFroxelBuildPipeline, *build_layout, *module, "cs_build_froxels");
        froxel_apply = compute_pipeline(device, kFroxelApplyPipeline, *apply_layout, *module, "cs_apply_froxels");
    }

    QV_TRY_ASSIGN(params, gpu::resources::tracked_create_buffer(
                              device, gpu::uniform_buffer("viewer.fog.params", sizeof(VolumetricParams))));
    QV_TRY_ASSIGN(camera,
                  gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("viewer.fog.camera", kFogCameraSize)));
    // This sampler fills binding 3 of group 0 and binding 4 of the upsample group, both declared
    // as filtering, although the view depth beside it is read with loads.
    QV_TRY_ASSIGN(depth_sampler, linear_sampler(device, "viewer.fog.depth.sampler"));
    QV_TRY_ASSIGN(history_sampler, linear_sampler(device, "viewer.fog.history.sampler"));

    // One texel in each of four layers, as many as FogCsmUniforms has cascades. It lets group 1 be
    // bound when there is no view of the sun's own cascades.
    QV_TRY_ASSIGN(shadow_map, gpu::resources::tracked_create_texture(
                                  device, gpu::texture_2d_array("viewer.fog.shadow.map", 1, 1, 4,
                                                                WGPUTextureFormat_Depth32Float,
                                                                WGPUTextureUsage_TextureBinding |
                                                                    WGPUTextureUsage_RenderAttachment)));
    // The view has to be a 2D array to match binding 0 of layout1.
    QV_TRY_ASSIGN(shadow_view, shadow_map->create_view(gpu::view_2d_array("viewer.fog.shadow.map.view")));
    gpu::SamplerSpec comparison = gpu::clamped_sampler("viewer.fog.shadow.sampler", WGPUFilterMode_Nearest);
    // The test passes where the compared depth is less than or equal to the stored one, so a point
    // exactly at the stored depth counts as lit. Nearest filtering tests one texel per lookup.
    comparison.compare = WGPUCompareFunction_LessEqual;
    QV_TRY_ASSIGN(shadow_sampler, gpu::create_sampler(device, comparison));
    // The buffer starts with a cascade count of 0. CopyDst is needed because each fog frame that
    // gets as far as its uniform writes replaces the contents.
    const FogCsmUniforms no_cascades{};
    QV_TRY_ASSIGN(shadow_uniforms, gpu::resources::tracked_create_buffer_init(
                                       device, gpu::BufferInitSpec{"viewer.fog.shadow.uniforms",
                                                                   gpu::bytes_of(no_cascades),
                                                                   WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst}));

    // WebGPU textures start zero-filled, and with texture binding as its only usage this one can
    // be neither drawn to nor copied into, so it stays zero. It is what composite_view returns
    // while the fog is off.
    QV_TRY_ASSIGN(zero, gpu::resources::tracked_create_texture(
                            device, gpu::texture_2d("viewer.fog.zero", 1, 1, WGPUTextureFormat_RGBA16Float,
                                                    WGPUTextureUsage_TextureBinding)));
    gpu::TextureView zero_view = zero->create_view();
    // The size is fixed and does not depend on the window, so a resize leaves the volume alone. It
    // needs both usages: the build writes it as storage, the apply samples it.
    QV_TRY_ASSIGN(froxel, gpu::resources::tracked_create_texture(
                              device, gpu::texture_3d("viewer.fog.froxel", kFroxelWidth, kFroxelHeight, kFroxelDepth,
                                                      WGPUTextureFormat_RGBA16Float,
                                                      WGPUTextureUsage_TextureBinding |
                                                          WGPUTextureUsage_StorageBinding)));
    gpu::TextureView froxel_view = froxel->create_view();
    // Linear filtering blends neighbouring froxels in all three directions, which softens the
    // coarse grid in the full-resolution result.
    QV_TRY_ASSIGN(froxel_sampler, linear_sampler(device, "viewer.fog.froxel.sampler"));

    // The full-resolution depth guides the depth-aware upsample; it is the
    // same unfilterable view depth, read with loads.
    QV_TRY_ASSIGN(upsample_layout,
                  gpu::create_bind_group_layout(
                      device, "viewer.fog.upsample.bgl",
                      {sampled_2d(0, WGPUTextureSampleType_Float), filtering_sampler(1),
                       fog_storage(2, WGPUTextureViewDimension_2D),
                       sampled_2d(3, WGPUTextureSampleType_UnfilterableFloat), filtering_sampler(4),
                       uniform(5, sizeof(UpsampleParams))}));
    // A failure here costs only the half-resolution mode, the one mode that uses this pipeline.
    auto upsample_shader = fog_module(device, "viewer.fog.upsample.shader", kUpsampleShaderPath, upsample_text);
    if (!upsample_shader) record_pipeline_refusal(kUpsamplePipeline, upsample_shader.error().message());
    QV_TRY_ASSIGN(upsample_pl, gpu::create_pipeline_layout(device, "viewer.fog.upsample.pl", {&*upsample_layout}));
    std::optional<gpu::ComputePipeline> upsample;
    if (upsample_shader) upsample = compute_pipeline(device, kUpsamplePipeline, *upsample_pl, *upsample_shader, "cs_main");
    // Left unwritten here: render fills it in half-resolution mode before the upsample can run.
    QV_TRY_ASSIGN(upsample_params, gpu::resources::tracked_create_buffer(
                                       device, gpu::uniform_buffer("viewer.fog.upsample.params", sizeof(UpsampleParams))));

    // The values are matched to the members by position alone. Neighbours often share a type, such
    // as the layouts, the optional pipelines or the samplers, so two swapped entries would still
    // compile and bind the wrong object; a new member must be added at the same place here.
    return FogResources{std::move(*layout0),        std::move(*layout1),        std::move(*layout2),
                        std::move(*layout3_build),  std::move(*layout3_apply),  std::move(raymarch),
                        std::move(froxel_build),    std::move(froxel_apply),    std::move(*params),
                        std::move(*camera),         std::move(*depth_sampler),  std::move(*history_sampler),
                        std::move(*shadow_map),     std::move(*shadow_view),    std::move(*shadow_sampler),
                        std::move(*shadow_uniforms), std::move(*zero),          std::move(zero_view),
                        std::move(*froxel),         std::move(froxel_view),     std::move(*froxel_sampler),
                        std::move(*upsample_layout), std::move(upsample),       std::move(*upsample_params)};
}

#undef QV_TRY_ASSIGN

}  // namespace qv::viewer
