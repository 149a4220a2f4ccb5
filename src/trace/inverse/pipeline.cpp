/*
 * Builds the bind group layouts and compute pipelines of the inverse solver from WGSL sources. A
 * static table gives each pipeline its label, entry point, layout label and group names, and is
 * indexed by the InversePipeline enum. Creation checks the device limits first, then builds the
 * layouts, and then walks the table. The rows before RestirTemporal share one kernel module, while
 * the temporal and spatial reuse pipelines each have their own module and layout. A failure at any
 * step returns an error, so callers never receive a partly built set.
 */
#include "trace/inverse/pipeline.hpp"

#include <optional>
#include <string>
#include <utility>

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "shaders/inverse_sources.hpp"
#include "trace/hybrid/device_needs.hpp"
#include "trace/wavefront/kernels.hpp"

namespace qv::trace::inverse {

namespace {

// The layout entries below are visible to the compute stage alone, which is also the stage whose
// per-stage limits are checked.
constexpr WGPUShaderStage kInverseStage = WGPUShaderStage_Compute;

WGPUBindGroupLayoutEntry inv_uniform(std::uint32_t binding) {
    return gpu::buffer_layout_entry(binding, kInverseStage, WGPUBufferBindingType_Uniform);
}
// Read-only and read-write storage are different binding types in WebGPU. The choice must match
// the access mode that the shader declares, or pipeline creation fails.
WGPUBindGroupLayoutEntry inv_read_only(std::uint32_t binding) {
    return gpu::buffer_layout_entry(binding, kInverseStage, WGPUBufferBindingType_ReadOnlyStorage);
}
WGPUBindGroupLayoutEntry inv_read_write(std::uint32_t binding) {
    return gpu::buffer_layout_entry(binding, kInverseStage, WGPUBufferBindingType_Storage);
}
// Unfilterable float restricts the shader to texel loads or non-filtering samplers, and in return
// also admits 32-bit float formats, which are not filterable by default.
WGPUBindGroupLayoutEntry inv_texture(std::uint32_t binding) {
    return gpu::texture_layout_entry(binding, kInverseStage, WGPUTextureSampleType_UnfilterableFloat,
                                     WGPUTextureViewDimension_2D);
}
// The texel format is part of the layout, so it must agree with the shader's declaration and with
// the view that is bound later.
WGPUBindGroupLayoutEntry inv_storage_texture(std::uint32_t binding, WGPUTextureFormat format) {
    return gpu::storage_texture_layout_entry(binding, kInverseStage, format, WGPUTextureViewDimension_2D,
                                             WGPUStorageTextureAccess_WriteOnly);
}

// Rows are found by enum value, so their order must follow InversePipeline exactly; a swapped row
// would silently pair a slot with another entry point. The statics are built once, on first use,
// and the group lists come before the table that is initialised from them. Group names stand in
// bind group index order.
const std::array<InversePipelineInfo, kInversePipelineCount>& inverse_pipeline_table() {
    static const std::vector<std::string_view> main_groups{"inv-bgl0", "inv-bgl1-scene", "inv-bgl2-state",
                                                           "inv-bgl3-out"};
    static const std::vector<std::string_view> gbuffer_groups{"inv-bgl0", "inv-bgl1-scene", "inv-bgl2-gbuffer"};
    static const std::vector<std::string_view> edge_groups{"inv-bgl0", "inv-bgl1-scene", "inv-bgl2-certified-edge",
                                                           "inv-bgl3-edge-target"};
    static const std::vector<std::string_view> score_groups{"inv-bgl0", "inv-bgl1-scene", "inv-bgl2-score-spatial",
                                                            "inv-bgl3-out"};
    // The temporal pass uses groups 0 and 2, so an empty layout fills index 1.
    static const std::vector<std::string_view> temporal_groups{"inv-restir-bgl0", "inv-restir-bgl-empty",
                                                               "inv-restir-bgl2-temporal"};
    static const std::vector<std::string_view> spatial_groups{"inv-restir-bgl0", "inv-restir-bgl1-spatial-scene",
                                                              "inv-restir-bgl2-spatial"};
    // The two restir rows must stay last: creation loops over the rows before RestirTemporal with
    // the shared kernel and handles these two separately. Their entry points are both named
    // "main", which works because they live in different modules.
    static const std::array<InversePipelineInfo, kInversePipelineCount> table{{
        {"inverse-pt-terrain", "main_terrain", "inverse-pt-main-layout", main_groups},
        {"inverse-pt-terrain-publish", "main_terrain_publish", "inverse-pt-main-layout", main_groups},
        {"inverse-pt-terrain-gbuffer", "main_terrain_gbuffer", "inverse-pt-gbuffer-layout", gbuffer_groups},
        {"inverse-pt-clear", "main_inverse_clear", "inverse-pt-main-layout", main_groups},
        {"inverse-pt-clear-grad", "main_inv_clear_grad", "inverse-pt-main-layout", main_groups},
        {"inverse-pt-accum-mean", "main_inv_accum_mean", "inverse-pt-main-layout", main_groups},
        {"inverse-pt-replay-clear", "main_inv_replay_clear", "inverse-pt-main-layout", main_groups},
        {"inverse-pt-wsnap", "main_inv_wsnap", "inverse-pt-main-layout", main_groups},
        {"inverse-pt-loss", "main_inverse_loss", "inverse-pt-main-layout", main_groups},
        {"inverse-pt-shade", "main_inverse_shade", "inverse-pt-main-layout", main_groups},
        {"inverse-pt-score-candidate", "main_inverse_score_candidate", "inverse-pt-score-spatial-layout", score_groups},
        {"inverse-pt-score-spatial", "main_inverse_score_spatial", "inverse-pt-score-spatial-layout", score_groups},
        {"inverse-pt-certified-edge", "main_inverse_edge_certified", "inverse-pt-edge-layout", edge_groups},
        {"inv-restir-temporal-compute", "main", "inv-restir-temporal-layout", temporal_groups},
        {"inv-restir-spatial-compute", "main", "inv-restir-spatial-layout", spatial_groups},
    }};
    return table;
}

// Assigns the slot only after a successful creation, so on failure it keeps its previous value.
Result<void> inv_make_layout(const gpu::Device& device, gpu::BindGroupLayout& slot, std::string_view label,
                             std::initializer_list<WGPUBindGroupLayoutEntry> entries) {
    auto made = gpu::create_bind_group_layout(device, label, entries);
    QV_TRY(made);
    slot = std::move(*made);
    return {};
}

// A module the device refuses names the first pipeline that needed it.
Result<gpu::ComputePipeline> inv_pipeline(const gpu::Device& device, std::string_view failure_prefix,
                                          const gpu::PipelineLayout& layout,
                                          const Result<gpu::resources::shader_registry::LabeledShaderModule>& module,
                                          std::string_view entry_point, std::string_view label) {
    // The module arrives as an unexamined Result. Its error is reported here, under the prefix of
    // the pipeline being built.
    if (!module.ok())
        return unexpected(Error::render(std::string(failure_prefix) + ": " + module.error().message()));
    auto made = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = std::string(label), .layout = layout, .compute = {module->module, std::string(entry_point)}});
    if (!made.ok()) return unexpected(Error::render(std::string(failure_prefix) + ": " + made.error().message()));
    return std::move(*made);
}

}  // namespace

// The enum value is used directly as an array index without a range check, so it must name a real
// pipeline and not a count or a cast integer.
const InversePipelineInfo& inverse_pipeline_info(InversePipeline which) {
    return inverse_pipeline_table()[static_cast<std::size_t>(which)];
}

// The main kernel is joined from several texts, while the two reuse passes take the wavefront
// tracer's kernels. Their layouts here must therefore follow the bindings of those kernels.
InverseSources InverseSources::standard() {
    return {shaders::join_inverse_kernel(shaders::inverse_kernel_texts()),
            trace::wavefront::kernel_source(trace::wavefront::Kernel::RestirTemporal),
            trace::wavefront::kernel_source(trace::wavefront::Kernel::RestirSpatial)};
}

// Compares the limits of the device with what the largest layouts need, so that a weak device gets
// a clear message before any layout is created. Storage buffers are checked first, so they are the
// ones named if both limits fall short.
Result<void> check_inverse_device_limits(const gpu::Limits& limits) {
    constexpr const char* kNeeder = "inverse pipelines need";
    QV_TRY(qv::trace::hybrid::check_per_stage_limit(kNeeder, kInverseStorageBuffersPerStage, "storage buffers",
                                             limits.max_storage_buffers_per_shader_stage,
                                             "max_storage_buffers_per_shader_stage"));
    return qv::trace::hybrid::check_per_stage_limit(kNeeder, kInverseStorageTexturesPerStage, "storage textures",
                                             limits.max_storage_textures_per_shader_stage,
                                             "max_storage_textures_per_shader_stage");
}

Result<InversePipelines> InversePipelines::create(const gpu::Device& device) {
    return create_from_sources(device, InverseSources::standard());
}

// Takes the sources as a parameter, so other shader text can run through the same layouts.
// Replacement sources must keep the entry point names of the table and the binding numbers below.
Result<InversePipelines> InversePipelines::create_from_sources(const gpu::Device& device,
                                                               const InverseSources& sources) {
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    QV_TRY(check_inverse_device_limits(*limits));

    InversePipelines made;
    // An alias into `made`, so the layouts are stored in the object that is returned. Leaving
    // early destroys that object together with all the layouts made so far.
    InverseLayouts& l = made.layouts_;
    QV_TRY(inv_make_layout(device, l.bgl0, "inv-bgl0", {inv_uniform(0), inv_uniform(1), inv_uniform(2)}));
    // Four of these five entries are storage buffers. They count towards the per-stage limit of
    // every pipeline that uses this group, before group 2 adds its own.
    QV_TRY(inv_make_layout(device, l.bgl1_scene, "inv-bgl1-scene",
                           {inv_read_only(0), inv_uniform(1), inv_read_only(2), inv_read_only(3), inv_read_only(4)}));
    // Binding numbers have gaps because the group 2 layouts share one numbering: a number that
    // appears in several of them has the same type in each, for example 3 is a uniform and 12 is
    // read-write storage. With its six storage buffers and the four of group 1, the main layout
    // reaches ten per stage, above WebGPU's default of eight. Adding a storage binding here also
    // raises what check_inverse_device_limits must demand.
    QV_TRY(inv_make_layout(device, l.bgl2_state, "inv-bgl2-state",
                           {inv_read_write(0), inv_texture(1), inv_texture(2), inv_uniform(3), inv_read_write(4),
                            inv_read_write(5), inv_texture(6), inv_read_write(7), inv_uniform(10), inv_read_write(11),
                            inv_read_write(12), inv_texture(16)}));
    // Eight storage textures, which is above WebGPU's default of four per stage, and one sampled
    // texture at binding 8. The formats differ at bindings 3 and 7, so the entries cannot be
    // reordered freely.
    QV_TRY(inv_make_layout(device, l.bgl3_out, "inv-bgl3-out",
                           {inv_storage_texture(0, WGPUTextureFormat_RGBA16Float),
                            inv_storage_texture(1, WGPUTextureFormat_RGBA16Float),
                            inv_storage_texture(2, WGPUTextureFormat_RGBA16Float),
                            inv_storage_texture(3, WGPUTextureFormat_R32Float),
                            inv_storage_texture(4, WGPUTextureFormat_RGBA16Float),
                            inv_storage_texture(5, WGPUTextureFormat_RGBA16Float),
                            inv_storage_texture(6, WGPUTextureFormat_RGBA16Float),
                            inv_storage_texture(7, WGPUTextureFormat_RGBA8Unorm), inv_texture(8)}));
    // Keeps just the texture at binding 8 from the full output group, under the same number. The
    // edge pipeline thus needs no storage textures in its layout.
    QV_TRY(inv_make_layout(device, l.bgl3_edge_target, "inv-bgl3-edge-target", {inv_texture(8)}));
    QV_TRY(inv_make_layout(device, l.bgl2_gbuffer, "inv-bgl2-gbuffer",
                           {inv_texture(1), inv_texture(2), inv_uniform(3), inv_read_write(8), inv_read_write(9),
                            inv_uniform(10)}));
    // Leaves out the state bindings 0, 4, 5 and 7 and adds 13 to 15. That makes five storage
    // buffers in this group and nine with group 1, still below the ten of the main layout.
    QV_TRY(inv_make_layout(device, l.bgl2_certified_edge, "inv-bgl2-certified-edge",
                           {inv_texture(1), inv_texture(2), inv_uniform(3), inv_texture(6), inv_uniform(10),
                            inv_read_write(11), inv_read_write(12), inv_read_only(13), inv_read_write(14),
                            inv_read_write(15), inv_texture(16)}));
    QV_TRY(inv_make_layout(device, l.bgl2_score_spatial, "inv-bgl2-score-spatial",
                           {inv_uniform(3), inv_read_write(5), inv_read_write(7), inv_read_write(9), inv_read_write(12)}));

    // Compiled once and shared by the pipelines of the loop below. An error is not returned here
    // but kept in the Result, so that inv_pipeline can report it with the label of the first
    // pipeline.
    const Result<gpu::resources::shader_registry::LabeledShaderModule> kernel =
        gpu::resources::shader_registry::create_labeled_shader_module(device, "inverse-pt", sources.kernel);

    auto main_layout = gpu::create_pipeline_layout(device, "inverse-pt-main-layout",
                                                   {&l.bgl0, &l.bgl1_scene, &l.bgl2_state, &l.bgl3_out});
    QV_TRY(main_layout);
    auto gbuffer_layout =
        gpu::create_pipeline_layout(device, "inverse-pt-gbuffer-layout", {&l.bgl0, &l.bgl1_scene, &l.bgl2_gbuffer});
    QV_TRY(gbuffer_layout);
    auto edge_layout = gpu::create_pipeline_layout(device, "inverse-pt-edge-layout",
                                                   {&l.bgl0, &l.bgl1_scene, &l.bgl2_certified_edge, &l.bgl3_edge_target});
    QV_TRY(edge_layout);
    auto score_layout = gpu::create_pipeline_layout(device, "inverse-pt-score-spatial-layout",
                                                    {&l.bgl0, &l.bgl1_scene, &l.bgl2_score_spatial, &l.bgl3_out});
    QV_TRY(score_layout);
    // Resolves a table label to one of the local layouts. A label that is not listed falls through
    // to the main layout, so a new layout needs its own line here as well as its table entry. The
    // returned references are valid only within this function.
    const auto layout_of = [&](std::string_view label) -> const gpu::PipelineLayout& {
        if (label == "inverse-pt-gbuffer-layout") return *gbuffer_layout;
        if (label == "inverse-pt-edge-layout") return *edge_layout;
        if (label == "inverse-pt-score-spatial-layout") return *score_layout;
        return *main_layout;
    };
    // Stops at RestirTemporal because the later rows need other modules and layouts. The index `k`
    // serves both the table and the pipeline array, which keeps the two aligned.
    for (std::size_t k = 0; k < static_cast<std::size_t>(InversePipeline::RestirTemporal); ++k) {
        const InversePipelineInfo& info = inverse_pipeline_table()[k];
        auto pipeline = inv_pipeline(device, info.label, layout_of(info.layout_label), kernel, info.entry_point,
                                     info.label);
        QV_TRY(pipeline);
        made.pipelines_[k] = std::move(*pipeline);
    }
    // Dereferencing is valid at this point, because a failed module would have made inv_pipeline
    // return an error in the first pass of the loop.
    made.kernel_module_label_ = kernel->label;

    QV_TRY(inv_make_layout(device, l.restir_bgl0, "inv-restir-bgl0", {inv_uniform(0)}));
    // A pipeline layout lists its groups by position, so an unused index 1 still needs a layout.
    // This one has no entries.
    QV_TRY(inv_make_layout(device, l.restir_bgl_empty, "inv-restir-bgl-empty", {}));
    // Two read-only inputs and one read-write buffer. The binding numbers start again at 0,
    // because this module does not share the numbering of the inverse kernel.
    QV_TRY(inv_make_layout(device, l.restir_bgl2_temporal, "inv-restir-bgl2-temporal",
                           {inv_read_only(0), inv_read_only(1), inv_read_write(2)}));
    // Scene inputs are read-only here, and the numbers 4, 5, 10 and 11 are fixed by the bindings
    // of the spatial kernel.
    QV_TRY(inv_make_layout(device, l.restir_bgl1_spatial_scene, "inv-restir-bgl1-spatial-scene",
                           {inv_read_only(4), inv_read_only(5), inv_read_only(10), inv_read_only(11)}));
    QV_TRY(inv_make_layout(device, l.restir_bgl2_spatial, "inv-restir-bgl2-spatial",
                           {inv_read_only(0), inv_read_write(1)}));

    {
        // As with the main kernel, a module error is held back until inv_pipeline runs, so a
        // layout failure is reported ahead of it.
        const auto temporal = gpu::resources::shader_registry::create_labeled_shader_module(device, "inv-restir-temporal",
                                                                            sources.restir_temporal);
        auto layout = gpu::create_pipeline_layout(device, "inv-restir-temporal-layout",
                                                  {&l.restir_bgl0, &l.restir_bgl_empty, &l.restir_bgl2_temporal});
        QV_TRY(layout);
        const InversePipelineInfo& info = inverse_pipeline_info(InversePipeline::RestirTemporal);
        // The failure prefix is the module label, while the pipeline carries the longer table
        // label, so the text of an error differs from the pipeline's own name.
        auto pipeline = inv_pipeline(device, "inv-restir-temporal", *layout, temporal, info.entry_point, info.label);
        QV_TRY(pipeline);
        made.pipelines_[static_cast<std::size_t>(InversePipeline::RestirTemporal)] = std::move(*pipeline);
    }
    {
        const auto spatial =
            gpu::resources::shader_registry::create_labeled_shader_module(device, "inv-restir-spatial", sources.restir_spatial);
        // Unlike the temporal pass, group 1 carries real scene data here. Group 0 is the same
        // layout object in both passes.
        auto layout = gpu::create_pipeline_layout(device, "inv-restir-spatial-layout",
                                                  {&l.restir_bgl0, &l.restir_bgl1_spatial_scene, &l.restir_bgl2_spatial});
        QV_TRY(layout);
        const InversePipelineInfo& info = inverse_pipeline_info(InversePipeline::RestirSpatial);
        auto pipeline = inv_pipeline(device, "inv-restir-spatial", *layout, spatial, info.entry_point, info.label);
        QV_TRY(pipeline);
        made.pipelines_[static_cast<std::size_t>(InversePipeline::RestirSpatial)] = std::move(*pipeline);
    }
    // The shader modules and pipeline layouts are locals and end with this function. WebGPU
    // pipelines stay valid without those handles, but the bind group layouts are kept in the
    // result.
    return made;
}

}  // namespace qv::trace::inverse
