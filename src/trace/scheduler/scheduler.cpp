/*
 * Builds the pipelines, buffers and shared bind groups a wavefront frame runs on.
 * WavefrontScheduler::create checks the device and the image size first, then makes pipelines,
 * queues, reuse buffers and scene-side buffers in that order and returns the first error. Layouts
 * of the shared groups stay with the pipelines because the bind group methods need them later,
 * while queue layouts are dropped once their pipeline exists. Before a frame, a caller takes its
 * scene and accumulation groups from here, and sets up the spatial group if spatial reuse is on.
 * Bindings go by position, so list order matters throughout.
 */
#include "trace/scheduler/scheduler.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/resources/offscreen_limits.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "trace/restir/buffers.hpp"
#include "trace/restir/types.hpp"
#include "trace/wavefront/layouts.hpp"
#include "trace/wavefront/records.hpp"

namespace qv::trace::scheduler {

namespace {

// CopySrc is what lets a buffer be copied out again: the frame reads the queue headers back
// through such a copy.
constexpr WGPUBufferUsage kStorageCopyBoth = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
// For buffers the host may fill but that are not copied out, such as the queues' records.
constexpr WGPUBufferUsage kStorageCopyDst = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
constexpr WGPUBufferUsage kUniformCopyDst = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

// Leaves the contents to WebGPU, which starts a new buffer as zeros.
Result<gpu::resources::TrackedBuffer> scheduler_buffer(const gpu::Device& device, const char* label, std::uint64_t size,
                                                  WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer(device, {.label = label, .size = size, .usage = usage});
}

// The buffer is exactly the bytes of `value`, so T must already have the layout the shader reads,
// padding included.
template <class T>
Result<gpu::resources::TrackedBuffer> scheduler_buffer_of(const gpu::Device& device, const char* label, const T& value,
                                                     WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer_init(device, {label, gpu::bytes_of(value), usage});
}

// An unknown label becomes an error here instead of a null dereference. The frame looks up its
// queue layouts from the same descriptions, which keeps its bind groups compatible with these
// pipelines.
Result<gpu::BindGroupLayout> kept_layout(const gpu::Device& device, std::string_view label) {
    const wavefront::LayoutDescription* description = wavefront::find_layout_description(label);
    if (!description) return unexpected(Error::render("wavefront layout " + std::string(label) + " is not described"));
    return wavefront::create_layout(device, *description);
}

// The position of a layout in `groups` is its group index, and the frame must bind its groups in
// the same order. The entry point is `main` in each module.
Result<gpu::ComputePipeline> stage_pipeline(const gpu::Device& device, const char* label, const char* layout_label,
                                            std::initializer_list<const gpu::BindGroupLayout*> groups,
                                            const gpu::resources::shader_registry::LabeledShaderModule& module) {
    // The layout is needed only to build the pipeline, which holds its own
    // reference; it goes when this function returns.
    auto layout = gpu::create_pipeline_layout(device, layout_label, groups);
    if (!layout.ok()) return unexpected(layout.error());
    return gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = label, .layout = *layout, .compute = {module.module, "main"}});
}

// Steps of five hit elements 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix in either row or
// column order. The identity is its own inverse, so both directions get the same values; the
// remaining elements keep the defaults of Instance.
wavefront::Instance identity_instance() {
    wavefront::Instance instance;
    for (int k = 0; k < 4; ++k) instance.object_to_world[5 * k] = instance.world_to_object[5 * k] = 1.0f;
    return instance;
}

// Ground and sky receive equal values, so neither pair varies between its two ends. Each copy
// moves four floats, 16 bytes, and the destination fields must be at least that large.
wavefront::ReferenceEnvironment default_environment() {
    wavefront::ReferenceEnvironment environment;
    const float env[4] = {0.4f, 0.48f, 0.62f, 0.0f};
    const float miss[4] = {0.35f, 0.45f, 0.7f, 0.0f};
    std::memcpy(environment.env_ground, env, sizeof env);
    std::memcpy(environment.env_sky, env, sizeof env);
    std::memcpy(environment.miss_ground, miss, sizeof miss);
    std::memcpy(environment.miss_sky, miss, sizeof miss);
    return environment;
}

// Fills one WavefrontPipelines in three steps: shader modules, shared layouts, then the pipelines
// that need both. An early return drops what was filled so far.
Result<WavefrontPipelines> create_pipelines(const gpu::Device& device) {
    WavefrontPipelines p;
    // The tables in this function hold pointers into the local `p`, so they are good only until it
    // is returned.
    const std::pair<wavefront::Kernel, gpu::resources::shader_registry::LabeledShaderModule*> modules[] = {
        {wavefront::Kernel::Raygen, &p.raygen_module},
        {wavefront::Kernel::Intersect, &p.intersect_module},
        {wavefront::Kernel::Shade, &p.shade_module},
        {wavefront::Kernel::Scatter, &p.scatter_module},
        {wavefront::Kernel::Shadow, &p.shadow_module},
        {wavefront::Kernel::RestirInit, &p.restir_init_module},
        {wavefront::Kernel::RestirTemporal, &p.restir_temporal_module},
        {wavefront::Kernel::RestirSpatial, &p.restir_spatial_module},
        {wavefront::Kernel::AoFromAovs, &p.ao_module},
    };
    for (const auto& [kernel, slot] : modules) {
        auto module = wavefront::create_kernel_module(device, kernel);
        if (!module.ok()) return unexpected(module.error());
        *slot = std::move(*module);
    }

    // Just the layouts that outlive this function. Those of the queue groups are missing on
    // purpose: they are made per stage below and again by the frame.
    const std::pair<const char*, gpu::BindGroupLayout*> layouts[] = {
        {"uniforms-layout", &p.uniforms_layout},
        {"scene-layout", &p.scene_layout},
        {"accum-layout", &p.accum_layout},
        {"restir-layout", &p.restir_layout},
        {"restir-temporal-layout", &p.restir_temporal_layout},
        {"restir-spatial-layout", &p.restir_spatial_layout},
        {"restir-scene-spatial-layout", &p.restir_scene_spatial_layout},
        {"ao-bind-group-layout", &p.ao_layout},
    };
    for (const auto& [label, slot] : layouts) {
        auto layout = kept_layout(device, label);
        if (!layout.ok()) return unexpected(layout.error());
        *slot = std::move(*layout);
    }

    const gpu::BindGroupLayout* u = &p.uniforms_layout;
    const gpu::BindGroupLayout* s = &p.scene_layout;
    const gpu::BindGroupLayout* a = &p.accum_layout;
    // One row per queue-driven stage; `accum` says whether the stage also takes the accumulation
    // buffer as group 3.
    struct QueueStage {
        const char* pipeline;
        const char* queue_layout;
        const char* pipeline_layout;
        bool accum;
        const gpu::resources::shader_registry::LabeledShaderModule* module;
        gpu::ComputePipeline* slot;
    };
    // Intersect is the one row without accumulation, which is why the frame passes it three groups
    // and the others four. Changing a flag here means changing the matching run_pass call.
    const QueueStage stages[] = {
        {"raygen-pipeline", "raygen-queue-layout", "raygen-pipeline-layout", true, &p.raygen_module, &p.raygen},
        {"intersect-pipeline", "intersect-queue-layout", "intersect-pipeline-layout", false, &p.intersect_module,
         &p.intersect},
        {"shade-pipeline", "shade-queue-layout", "shade-pipeline-layout", true, &p.shade_module, &p.shade},
        {"scatter-pipeline", "scatter-queue-layout", "scatter-pipeline-layout", true, &p.scatter_module, &p.scatter},
        {"shadow-pipeline", "shadow-queue-layout", "shadow-pipeline-layout", true, &p.shadow_module, &p.shadow},
    };
    for (const QueueStage& stage : stages) {
        auto queue_layout = kept_layout(device, stage.queue_layout);
        if (!queue_layout.ok()) return unexpected(queue_layout.error());
        // Group order is uniforms, scene, queues, accumulation. The queue layout may go at the end
        // of this turn because the finished pipeline no longer depends on the local handle.
        auto pipeline = stage.accum ? stage_pipeline(device, stage.pipeline, stage.pipeline_layout,
                                                     {u, s, &*queue_layout, a}, *stage.module)
                                    : stage_pipeline(device, stage.pipeline, stage.pipeline_layout,
                                                     {u, s, &*queue_layout}, *stage.module);
        if (!pipeline.ok()) return unexpected(pipeline.error());
        *stage.slot = std::move(*pipeline);
    }
    // The reuse passes have three groups and no accumulation: uniforms as group 0, some scene data
    // as group 1, reservoirs as group 2.
    const auto reuse_stage = [&](const char* label, const char* layout_label, const gpu::BindGroupLayout* group1,
                                 const gpu::BindGroupLayout* group2, const gpu::resources::shader_registry::LabeledShaderModule& module,
                                 gpu::ComputePipeline& slot) -> Result<void> {
        auto pipeline = stage_pipeline(device, label, layout_label, {u, group1, group2}, module);
        if (!pipeline.ok()) return unexpected(pipeline.error());
        slot = std::move(*pipeline);
        return {};
    };
    QV_TRY(reuse_stage("restir-init-pipeline", "restir-init-pipeline-layout", s, &p.restir_layout,
                       p.restir_init_module, p.restir_init));
    QV_TRY(reuse_stage("restir-temporal-pipeline", "restir-temporal-pipeline-layout", s, &p.restir_temporal_layout,
                       p.restir_temporal_module, p.restir_temporal));
    // Group 1 is the reduced scene layout rather than the full one, so the frame must bind
    // scene_spatial_group_ here and not the scene group.
    QV_TRY(reuse_stage("restir-spatial-pipeline", "restir-spatial-pipeline-layout", &p.restir_scene_spatial_layout,
                       &p.restir_spatial_layout, p.restir_spatial_module, p.restir_spatial));
    // Stands apart from the other pipelines: its single group takes index 0, and there is no
    // uniforms group.
    auto ao = stage_pipeline(device, "ao-from-aovs-pipeline", "ao-pipeline-layout", {&p.ao_layout}, p.ao_module);
    if (!ao.ok()) return unexpected(ao.error());
    p.ao = std::move(*ao);
    return p;
}

// Makes five headers and five record buffers, all sized for the same capacity. The headers start
// as zeros, without even a capacity; the frame writes complete ones before its first pass.
Result<QueueBuffers> create_queues(const gpu::Device& device, std::uint32_t capacity) {
    const char* header_labels[] = {"ray-queue-header", "hit-queue-header", "scatter-queue-header",
                                   "miss-queue-header", "shadow-queue-header"};
    std::vector<gpu::resources::TrackedBuffer> headers;
    for (const char* label : header_labels) {
        auto header = scheduler_buffer(device, label, sizeof(wavefront::QueueHeader), kStorageCopyBoth);
        if (!header.ok()) return unexpected(header.error());
        headers.push_back(std::move(*header));
    }
    // Scatter and miss queues hold whole rays, so they use the ray record. The size is a 64-bit
    // value, so multiplying it by a 32-bit capacity near 2^32 does not wrap.
    const std::pair<const char*, std::uint64_t> queue_records[] = {
        {"ray-queue", sizeof(wavefront::Ray)},     {"hit-queue", sizeof(wavefront::Hit)},        {"scatter-queue", sizeof(wavefront::Ray)},
        {"miss-queue", sizeof(wavefront::Ray)},    {"shadow-queue", sizeof(wavefront::ShadowRay)},
    };
    std::vector<gpu::resources::TrackedBuffer> queues;
    for (const auto& [label, record] : queue_records) {
        auto queue = scheduler_buffer(device, label, record * capacity, kStorageCopyDst);
        if (!queue.ok()) return unexpected(queue.error());
        queues.push_back(std::move(*queue));
    }
    // Members are filled by position and share one type, so a swap compiles silently. The header
    // order here is ray, hit, scatter, miss, shadow, unlike the readback order in the frame, which
    // puts shadow before miss.
    return QueueBuffers{std::move(headers[0]), std::move(headers[1]), std::move(headers[2]), std::move(headers[3]),
                        std::move(headers[4]), std::move(queues[0]),  std::move(queues[1]),  std::move(queues[2]),
                        std::move(queues[3]),  std::move(queues[4]),  capacity};
}

// Declares `target` as the finished buffer or returns the error from the enclosing function, which
// must itself return a Result; buffers taken earlier are released as their locals go. It expands
// to several statements, so it cannot be the body of an unbraced if.
#define QV_SCHEDULER_TAKE(target, expr)                 \
    auto target##_made = (expr);                        \
    if (!target##_made.ok()) return unexpected(target##_made.error()); \
    gpu::resources::TrackedBuffer target = std::move(*target##_made)

// The three reservoir buffers must stay equal in size, because the frame copies whole buffers
// between them.
Result<RestirBuffers> create_restir(const gpu::Device& device, std::uint64_t pixels) {
    namespace rb = restir::buffers;
    QV_SCHEDULER_TAKE(candidate, rb::create_reservoir_buffer(device, pixels));
    QV_SCHEDULER_TAKE(final_reservoirs, rb::create_reservoir_buffer(device, pixels));
    QV_SCHEDULER_TAKE(scratch, rb::create_reservoir_buffer(device, pixels));
    QV_SCHEDULER_TAKE(samples, rb::empty_light_samples_buffer(device));
    QV_SCHEDULER_TAKE(alias, rb::empty_alias_entries_buffer(device));
    QV_SCHEDULER_TAKE(probs, rb::empty_light_probs_buffer(device));
    QV_SCHEDULER_TAKE(flags, rb::create_diag_flags_buffer(device, pixels));
    QV_SCHEDULER_TAKE(debug_aov, rb::create_debug_aov_buffer(device, pixels));
    QV_SCHEDULER_TAKE(nrm, rb::create_restir_gbuffer(device, pixels));
    QV_SCHEDULER_TAKE(pos, rb::create_restir_gbuffer_pos(device, pixels));
    // The third field is an unsigned word that carries a float's bits: 0.25f is stored as
    // 0x3E800000, not converted to the integer 0.
    const wavefront::RestirSettings settings{0, 1, std::bit_cast<std::uint32_t>(0.25f), 0};
    QV_SCHEDULER_TAKE(settings_uniform, scheduler_buffer_of(device, "restir-settings-uniform", settings, kUniformCopyDst));
    // A zero id per pixel, built in host memory first: 1920 x 1080 pixels take 8,294,400 bytes for
    // the duration of this function.
    const std::vector<std::uint32_t> material_ids(static_cast<std::size_t>(pixels), 0u);
    QV_SCHEDULER_TAKE(material, gpu::resources::tracked_create_buffer_init(
                                    device, {"restir-gbuffer-mat", gpu::bytes_of(std::span(material_ids)),
                                             kStorageCopyBoth}));
    // The order is that of the struct's members, not of creation: the light tables come before the
    // final and scratch reservoirs. All members have the same type, so the compiler will not
    // notice a swap.
    return RestirBuffers{std::move(candidate), std::move(samples),  std::move(alias),     std::move(probs),
                         std::move(final_reservoirs), std::move(scratch), std::move(flags), std::move(debug_aov),
                         std::move(nrm),       std::move(pos),      std::move(settings_uniform), std::move(material)};
}

// Makes the scene group's remaining buffers. Those without real data yet still get contents,
// because WebGPU does not allow a binding of size zero.
Result<SceneSideBuffers> create_scene_side(const gpu::Device& device, std::uint64_t pixels) {
    QV_SCHEDULER_TAKE(instances, scheduler_buffer_of(device, "instances-buffer-initial", identity_instance(),
                                                     kStorageCopyDst));
    const std::array<std::uint8_t, 32> no_nodes{};
    QV_SCHEDULER_TAKE(blas, scheduler_buffer_of(device, "blas-descs-default", no_nodes, kStorageCopyDst));
    // Sixteen bytes a pixel is room for four 32-bit values, so 1920 x 1080 needs 33,177,600 bytes
    // for each of the three buffers.
    QV_SCHEDULER_TAKE(albedo, scheduler_buffer(device, "aov-albedo", pixels * 16, kStorageCopyBoth));
    QV_SCHEDULER_TAKE(depth, scheduler_buffer(device, "aov-depth", pixels * 16, kStorageCopyBoth));
    QV_SCHEDULER_TAKE(normal, scheduler_buffer(device, "aov-normal", pixels * 16, kStorageCopyBoth));
    QV_SCHEDULER_TAKE(medium, scheduler_buffer_of(device, "medium-params-uniform", wavefront::MediumParams{}, kUniformCopyDst));
    QV_SCHEDULER_TAKE(hair, scheduler_buffer_of(device, "hair-segments", wavefront::HairSegment{}, kStorageCopyDst));
    QV_SCHEDULER_TAKE(environment, scheduler_buffer_of(device, "reference-environment-uniform",
                                                       default_environment(), kUniformCopyDst));
    return SceneSideBuffers{std::move(instances), std::move(blas),   std::move(albedo), std::move(depth),
                            std::move(normal),    std::move(medium), std::move(hair),   std::move(environment)};
}

#undef QV_SCHEDULER_TAKE

}  // namespace

// Creates nothing, so a size can be tested before any resource is committed to it; create runs the
// same test.
Result<void> WavefrontScheduler::check_image(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    // Queue capacities are 32-bit counters of four items per pixel.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // At 2^30 pixels, for example 32768 x 32768, four items a pixel make 2^32, which a 32-bit
    // counter cannot hold. One pixel fewer gives 2^32 - 4, which fits.
    if (pixels >= (std::uint64_t{1} << 30))
        return unexpected(Error::invalid_argument("wavefront image of " + std::to_string(width) + " x " +
                                                  std::to_string(height) + " pixels exceeds 2^30 pixels"));
    // The largest buffer bound whole: the hit queue, four 112-byte records a
    // pixel.
    auto limits = gpu::device_limits(device);
    if (!limits.ok()) return unexpected(limits.error());
    // Keeps the test below sufficient for all five queues: they share a capacity, so if the widest
    // record fits, the others do too. A ray record that outgrew the hit record would stop the
    // build here.
    static_assert(sizeof(wavefront::Hit) >= sizeof(wavefront::Ray) && sizeof(wavefront::Hit) >= sizeof(wavefront::ShadowRay));
    // That is 448 bytes a pixel: 1920 x 1080 needs a hit queue of 928,972,800 bytes.
    return gpu::resources::check_pixel_storage("hit-queue", width, height, 4 * sizeof(wavefront::Hit), *limits);
}

// The checks come before the first allocation, so an unsuitable device or size is refused cheaply.
// If a later step fails, the parts already made are released on return.
Result<WavefrontScheduler> WavefrontScheduler::create(const gpu::Device& device, const gpu::Queue& queue,
                                                      std::uint32_t width, std::uint32_t height) {
    // Without the limit every pipeline would be refused and the first frame
    // would fail far from the cause.
    auto limits = gpu::device_limits(device);
    if (!limits.ok()) return unexpected(limits.error());
    // Shade and scatter reach the limit: the scene group's 22 buffers include three uniforms,
    // leaving 19 storage buffers, and the stage adds six for its queues and one for accumulation,
    // 26 in all. A further storage buffer in the scene group raises the requirement.
    if (limits->max_storage_buffers_per_shader_stage < kStorageBuffersPerStage)
        return unexpected(Error::render("wavefront path tracer needs 26 storage buffers per compute stage; the device allows " +
                                        std::to_string(limits->max_storage_buffers_per_shader_stage)));
    QV_TRY(check_image(device, width, height));
    const std::uint64_t pixels = std::uint64_t{width} * height;
    auto pipelines = create_pipelines(device);
    if (!pipelines.ok()) return unexpected(pipelines.error());
    // The cast loses nothing, since check_image has just held the pixel count below 2^30.
    auto queues = create_queues(device, static_cast<std::uint32_t>(4 * pixels));
    if (!queues.ok()) return unexpected(queues.error());
    auto restir = create_restir(device, pixels);
    if (!restir.ok()) return unexpected(restir.error());
    auto scene_side = create_scene_side(device, pixels);
    if (!scene_side.ok()) return unexpected(scene_side.error());
    return WavefrontScheduler(std::move(*queues), std::move(*restir), std::move(*scene_side), device, queue,
                              std::move(*pipelines), width, height);
}

// Combines the caller's seven scene buffers with the scheduler's own. The group refers to these
// particular buffer objects, so it must be made again when one of them is replaced.
Result<gpu::BindGroup> WavefrontScheduler::create_scene_bind_group(
    const gpu::Buffer& spheres, const gpu::Buffer& vertices, const gpu::Buffer& indices, const gpu::Buffer& bvh_nodes,
    const gpu::Buffer& area_lights, const gpu::Buffer& directional_lights, const gpu::Buffer& object_importance) const {
    // The index in this list is the binding number, from 0 for the spheres to 21 for the
    // environment. An entry inserted in the middle shifts all those after it and must be matched
    // in the layout and the shaders.
    const gpu::Buffer* bound[] = {
        &spheres,
        &vertices,
        &indices,
        &bvh_nodes,
        &area_lights,
        &directional_lights,
        &object_importance,
        &restir_.final_reservoirs.buffer(),
        &restir_.diag_flags.buffer(),
        &restir_.debug_aov.buffer(),
        &restir_.gbuffer_nrm_rough.buffer(),
        &restir_.gbuffer_pos.buffer(),
        &restir_.settings.buffer(),
        &restir_.gbuffer_mat.buffer(),
        &scene_side_.instances.buffer(),
        &scene_side_.blas_descs.buffer(),
        &scene_side_.aov_albedo.buffer(),
        &scene_side_.aov_depth.buffer(),
        &scene_side_.aov_normal.buffer(),
        &scene_side_.medium.buffer(),
        &scene_side_.hair_segments.buffer(),
        &scene_side_.environment.buffer(),
    };
    std::vector<WGPUBindGroupEntry> entries;
    for (std::uint32_t binding = 0; binding < std::size(bound); ++binding)
        entries.push_back(gpu::buffer_entry(binding, *bound[binding]));
    return gpu::create_bind_group(device_, "wavefront-scene-bind-group", pipelines_.scene_layout, entries);
}

// For the stages that take accumulation, as group 3. Being tied to one buffer, it has to be
// rebuilt when the accumulation buffer changes.
Result<gpu::BindGroup> WavefrontScheduler::create_accum_bind_group(const gpu::Buffer& accum) const {
    return gpu::create_bind_group(device_, "accum-bind-group", pipelines_.accum_layout, {gpu::buffer_entry(0, accum)});
}

// Prepares group 1 of the spatial pass. Bindings 4, 5, 10 and 11 are the numbers the same buffers
// have in the full scene group. The final reservoirs are left out here, as the pass already has
// them in group 2.
Result<void> WavefrontScheduler::init_restir_scene_spatial_bind_group(const gpu::Buffer& area_lights,
                                                                      const gpu::Buffer& directional_lights) {
    auto group = gpu::create_bind_group(device_, "restir-scene-spatial-bind-group",
                                        pipelines_.restir_scene_spatial_layout,
                                        {gpu::buffer_entry(4, area_lights), gpu::buffer_entry(5, directional_lights),
                                         gpu::buffer_entry(10, restir_.gbuffer_nrm_rough.buffer()),
                                         gpu::buffer_entry(11, restir_.gbuffer_pos.buffer())});
    // On failure the group from an earlier call stays in place.
    if (!group.ok()) return unexpected(group.error());
    scene_spatial_group_ = std::move(*group);
    return {};
}

}  // namespace qv::trace::scheduler
