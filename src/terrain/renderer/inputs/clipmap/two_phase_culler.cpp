#include "terrain/renderer/inputs/clipmap/two_phase_culler.hpp"

#include <optional>
#include <utility>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"
#include "terrain/frame_counters/hzb_cull_stats.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr std::string_view kCullShaderLabel = "hzb_cull";

Result<gpu::BindGroupLayout> cull_layout(const gpu::Device& device) {
    const auto storage = [](std::uint32_t binding, WGPUBufferBindingType type) {
        return gpu::buffer_layout_entry(binding, WGPUShaderStage_Compute, type);
    };
    return gpu::create_bind_group_layout(
        device, "terrain.hzb_cull.layout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform, sizeof(CullParams)),
         // The pyramid is only loaded from, never filtered, and R32Float is
         // filterable only with an optional feature.
         gpu::texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         storage(2, WGPUBufferBindingType_Storage), storage(3, WGPUBufferBindingType_ReadOnlyStorage),
         storage(4, WGPUBufferBindingType_ReadOnlyStorage), storage(5, WGPUBufferBindingType_ReadOnlyStorage),
         storage(6, WGPUBufferBindingType_Storage), storage(7, WGPUBufferBindingType_Storage),
         storage(8, WGPUBufferBindingType_Storage), storage(9, WGPUBufferBindingType_Storage),
         storage(10, WGPUBufferBindingType_Storage)});
}

}  // namespace

struct TwoPhaseTerrainCuller::Parts {
    render::screen_space::HzbPyramid pyramid0;
    render::screen_space::HzbPyramid pyramid1;
    gpu::BindGroupLayout layout;
    std::string shader_label;
    gpu::ComputePipeline pipeline;
    gpu::ComputePipeline compact_pipeline;
    gpu::resources::TrackedBuffer phase1_params;
    gpu::resources::TrackedBuffer phase2_params;
    two_phase::CullDrawResources phase1_outputs;
    two_phase::CullDrawResources phase2_outputs;
    gpu::resources::TrackedBuffer rejected_indices;
    gpu::resources::TrackedBuffer keep_flags;
    gpu::resources::TrackedBuffer stats_readback;
    std::array<gpu::BindGroup, 2> phase1_bind_groups;
    std::array<gpu::BindGroup, 2> phase2_bind_groups;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t capacity;
    terrain::frame_counters::HzbCullSizing sizing;
};

TwoPhaseTerrainCuller::TwoPhaseTerrainCuller(Parts parts)
    : pyramid0_(std::move(parts.pyramid0)),
      pyramid1_(std::move(parts.pyramid1)),
      layout_(std::move(parts.layout)),
      shader_label_(std::move(parts.shader_label)),
      pipeline_(std::move(parts.pipeline)),
      compact_pipeline_(std::move(parts.compact_pipeline)),
      phase1_params_(std::move(parts.phase1_params)),
      phase2_params_(std::move(parts.phase2_params)),
      phase1_outputs_(std::move(parts.phase1_outputs)),
      phase2_outputs_(std::move(parts.phase2_outputs)),
      rejected_indices_(std::move(parts.rejected_indices)),
      keep_flags_(std::move(parts.keep_flags)),
      stats_readback_(std::move(parts.stats_readback)),
      phase1_bind_groups_(std::move(parts.phase1_bind_groups)),
      phase2_bind_groups_(std::move(parts.phase2_bind_groups)),
      width_(parts.width),
      height_(parts.height),
      capacity_(parts.capacity),
      mip_bias_(parts.sizing.mip_bias),
      max_mip_(parts.sizing.max_mip) {}

Result<TwoPhaseTerrainCuller> TwoPhaseTerrainCuller::create(const gpu::Device& device, std::uint32_t width,
                                                            std::uint32_t height,
                                                            const LodSelectionBuffers& selection) {
    const terrain::frame_counters::HzbCullSizing sizing = terrain::frame_counters::hzb_cull_sizing(width, height);
    const std::uint32_t capacity = selection.tile_capacity;
    QV_TRY_ASSIGN(pyramid0, render::screen_space::HzbPyramid::new_with_copy_entry(
                                device, sizing.pyramid_width, sizing.pyramid_height,
                                render::screen_space::kHzbCopyMaxReduceEntry));
    QV_TRY_ASSIGN(pyramid1, render::screen_space::HzbPyramid::new_with_copy_entry(
                                device, sizing.pyramid_width, sizing.pyramid_height,
                                render::screen_space::kHzbCopyMaxReduceEntry));
    QV_TRY_ASSIGN(layout, cull_layout(device));
    QV_TRY_ASSIGN(shader, gpu::resources::shader_registry::create_library_module(
                              device, kCullShaderLabel, {shaders::kClipmapDrawRecordsPath, shaders::kHzbCullPath}));
    QV_TRY_ASSIGN(pipeline_layout, gpu::create_pipeline_layout(device, "terrain.hzb_cull.pipeline_layout", {&layout}));
    QV_TRY_ASSIGN(pipeline, gpu::resources::shader_registry::create_compute_pipeline_scoped(
                                device, gpu::ComputePipelineSpec{"terrain.hzb_cull.pipeline", pipeline_layout,
                                                                 gpu::ShaderStage{shader.module, "cs_main", {}}}));
    QV_TRY_ASSIGN(compact_pipeline,
                  gpu::resources::shader_registry::create_compute_pipeline_scoped(
                      device, gpu::ComputePipelineSpec{"terrain.hzb_cull.compact_pipeline", pipeline_layout,
                                                       gpu::ShaderStage{shader.module, "cs_compact", {}}}));
    // Buffers start zero-filled.
    const auto params_spec = [](std::string label) {
        return gpu::BufferSpec{std::move(label), sizeof(CullParams),
                               WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst};
    };
    QV_TRY_ASSIGN(phase1_params,
                  gpu::resources::tracked_create_buffer(device, params_spec("terrain.hzb_cull.phase1_params")));
    QV_TRY_ASSIGN(phase2_params,
                  gpu::resources::tracked_create_buffer(device, params_spec("terrain.hzb_cull.phase2_params")));
    QV_TRY_ASSIGN(phase1_outputs, two_phase::create_draw_resources(device, capacity, "phase1"));
    QV_TRY_ASSIGN(phase2_outputs, two_phase::create_draw_resources(device, capacity, "phase2"));
    QV_TRY_ASSIGN(rejected_indices,
                  gpu::resources::tracked_create_buffer(
                      device, gpu::BufferSpec{"terrain.hzb_cull.rejected_indices", std::uint64_t{4} * capacity,
                                              WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst}));
    QV_TRY_ASSIGN(keep_flags,
                  gpu::resources::tracked_create_buffer(
                      device, gpu::BufferSpec{"terrain.hzb_cull.keep_flags", std::uint64_t{4} * capacity,
                                              WGPUBufferUsage_Storage}));
    QV_TRY_ASSIGN(stats_readback,
                  gpu::resources::tracked_create_buffer(
                      device, gpu::BufferSpec{"terrain.hzb_cull.stats_readback", terrain::frame_counters::kCullStatsReadbackBytes,
                                              WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst}));
    const std::array<gpu::TextureView, 2> views{pyramid0.texture_view(), pyramid1.texture_view()};

    std::array<gpu::BindGroup, 2> phase1_groups;
    std::array<gpu::BindGroup, 2> phase2_groups;
    for (std::uint32_t k = 0; k < 2; ++k) {
        QV_TRY_ASSIGN(group, two_phase::create_bind_group(device, layout, phase1_params.buffer(), views[k],
                                                          *selection.output_header, selection, phase1_outputs,
                                                          rejected_indices.buffer(), keep_flags.buffer(),
                                                          "phase1.previous" + std::to_string(k)));
        phase1_groups[k] = std::move(group);
    }
    for (std::uint32_t k = 0; k < 2; ++k) {
        QV_TRY_ASSIGN(group, two_phase::create_bind_group(device, layout, phase2_params.buffer(), views[k],
                                                          phase1_outputs.header.buffer(), selection, phase2_outputs,
                                                          rejected_indices.buffer(), keep_flags.buffer(),
                                                          "phase2.fresh" + std::to_string(k)));
        phase2_groups[k] = std::move(group);
    }
    return TwoPhaseTerrainCuller(Parts{std::move(pyramid0), std::move(pyramid1), std::move(layout),
                                       std::move(shader.label), std::move(pipeline), std::move(compact_pipeline),
                                       std::move(phase1_params),
                                       std::move(phase2_params), std::move(phase1_outputs),
                                       std::move(phase2_outputs), std::move(rejected_indices),
                                       std::move(keep_flags), std::move(stats_readback), std::move(phase1_groups),
                                       std::move(phase2_groups), width, height, capacity, sizing});
}

CullParams TwoPhaseTerrainCuller::params(std::uint32_t phase, const render::camera::Mat4& view_proj,
                                         std::array<float, 2> height_bounds, bool valid,
                                         bool first_instance) const noexcept {
    CullParams p;
    p.view_proj = view_proj;
    p.height_bounds = {height_bounds[0], height_bounds[1], 0.0f, 0.0f};
    p.viewport = {static_cast<float>(width_), static_cast<float>(height_), static_cast<float>(max_mip_),
                  valid ? 1.0f : 0.0f};
    p.control = {phase, first_instance ? 1u : 0u, mip_bias_, 0u};
    return p;
}

CullParams TwoPhaseTerrainCuller::phase1_params(const render::camera::Mat4& view_proj, std::array<float, 2> height_bounds,
                                                bool first_instance) const noexcept {
    // The previous pyramid only makes sense seen through the camera that
    // drew it; before any frame finished there is none to test against.
    return params(1, has_previous_ ? previous_view_proj_ : view_proj, height_bounds, has_previous_, first_instance);
}

CullParams TwoPhaseTerrainCuller::phase2_params(const render::camera::Mat4& view_proj, std::array<float, 2> height_bounds,
                                                bool first_instance) const noexcept {
    return params(2, view_proj, height_bounds, true, first_instance);
}

void TwoPhaseTerrainCuller::record_phase1(const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                                          const render::camera::Mat4& view_proj, std::array<float, 2> height_bounds,
                                          bool first_instance) const {
    gpu::write_value(queue, phase1_params_.buffer(), phase1_params(view_proj, height_bounds, first_instance));
    gpu::clear_buffer(encoder, phase1_outputs_.header.buffer());
    gpu::clear_buffer(encoder, phase1_outputs_.indirect.buffer());
    gpu::clear_buffer(encoder, phase1_outputs_.instances.buffer());
    gpu::clear_buffer(encoder, rejected_indices_.buffer());
    dispatch(encoder, phase1_bind_groups_[current_]);
}

Result<void> TwoPhaseTerrainCuller::build_fresh_pyramid(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                                        const gpu::TextureView& depth_view) {
    // Each level keeps the farthest depth of its footprint, so a tile is only
    // ever tested against depth that hides all of what it covers.
    return mutable_pyramid(1 - current_).build(device, encoder, depth_view, true);
}

void TwoPhaseTerrainCuller::record_phase2(const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                                          const render::camera::Mat4& view_proj, std::array<float, 2> height_bounds,
                                          bool first_instance) const {
    gpu::write_value(queue, phase2_params_.buffer(), phase2_params(view_proj, height_bounds, first_instance));
    gpu::clear_buffer(encoder, phase2_outputs_.header.buffer());
    gpu::clear_buffer(encoder, phase2_outputs_.indirect.buffer());
    gpu::clear_buffer(encoder, phase2_outputs_.instances.buffer());
    dispatch(encoder, phase2_bind_groups_[1 - current_]);
}

void TwoPhaseTerrainCuller::dispatch(const gpu::CommandEncoder& encoder, const gpu::BindGroup& bind_group) const {
    gpu::resources::shader_registry::record_shader_use(shader_label_);
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "terrain.hzb_cull.pass");
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bind_group);
    pass.dispatch(gpu::workgroups_for(capacity_, kCullWorkgroupSize), 1, 1);
    // One workgroup: the draws go out in the order of their records, and
    // the tiles are too few for the scan to be worth splitting.
    pass.set_pipeline(compact_pipeline_);
    pass.dispatch(1, 1, 1);
}

void TwoPhaseTerrainCuller::stage_stats(const gpu::CommandEncoder& encoder,
                                        const LodSelectionBuffers& selection) const {
    gpu::copy_buffer_to_buffer(encoder, *selection.output_header, 0, stats_readback_.buffer(), 0, 16);
    gpu::copy_buffer_to_buffer(encoder, phase1_outputs_.header.buffer(), 0, stats_readback_.buffer(), 16, 16);
    gpu::copy_buffer_to_buffer(encoder, phase2_outputs_.header.buffer(), 0, stats_readback_.buffer(), 32, 16);
}

Result<terrain::frame_counters::CullingStats> TwoPhaseTerrainCuller::finish_frame(const gpu::Device& device, const render::camera::Mat4& view_proj) {
    auto mapping = gpu::BufferMapping::request(device, stats_readback_.buffer(), gpu::MapMode::Read, 0,
                                               terrain::frame_counters::kCullStatsReadbackBytes);
    if (!mapping) return unexpected(Error::render("HZB culling stats map failed: " + mapping.error().message()));
    // The answer comes only after the whole frame has run, which on a
    // software rasterizer can take longer than the wait's bound: wait for the
    // device to go idle first, so a slow frame is not taken for a lost answer.
    gpu::poll(device, gpu::PollMode::UntilIdle);
    const std::optional<gpu::MapOutcome> outcome = mapping->wait(device, gpu::kDefaultWaitTimeout);
    if (!outcome || outcome->status == gpu::MapStatus::CallbackCancelled)
        return unexpected(Error::render("HZB culling stats callback dropped"));
    if (outcome->status != gpu::MapStatus::Success) {
        const std::string reason =
            outcome->message.empty() ? std::string(gpu::map_status_name(outcome->status)) : outcome->message;
        return unexpected(Error::render("HZB culling stats map failed: " + reason));
    }
    const std::span<const std::uint8_t> bytes = mapping->bytes();
    if (bytes.size() < terrain::frame_counters::kCullStatsReadbackBytes)
        return unexpected(Error::render("HZB culling stats map failed: the mapped range is shorter than 48 bytes"));
    const terrain::frame_counters::CullCounters counters = terrain::frame_counters::read_cull_counters(bytes.first<terrain::frame_counters::kCullStatsReadbackBytes>());
    mapping->release();

    const terrain::frame_counters::CullingStats stats = terrain::frame_counters::culling_stats(counters);
    last_stats_ = stats;
    previous_view_proj_ = view_proj;
    has_previous_ = true;
    current_ = 1 - current_;
    return stats;
}

}  // namespace qv::terrain::renderer
