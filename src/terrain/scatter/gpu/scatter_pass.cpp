#include "terrain/scatter/gpu/scatter_pass.hpp"

#include <algorithm>
#include <utility>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::scatter {

namespace {

Result<void> ensure_scatter_renderer(const gpu::Device& device, ScatterSceneState& scatter,
                                     std::optional<render::mesh_render::MeshInstancedRenderer>& renderer,
                                     const ScatterRendererFormat& format, std::uint32_t sample_count) {
    if (renderer && scatter.renderer_sample_count == sample_count) return {};
    auto made = create_scatter_renderer(device, format, sample_count);
    QV_TRY(made);
    renderer.emplace(std::move(*made));
    scatter.renderer_sample_count = sample_count;
    return {};
}

gpu::RenderPassSpec scatter_pass_spec(const ScatterPassTargets& targets) {
    gpu::RenderPassSpec spec;
    spec.label = "terrain.scatter.render_pass";
    gpu::ColorAttachment color;
    if (targets.multisampled_color) {
        color.view = *targets.multisampled_color;
        color.resolve_target = targets.color;
    } else {
        color.view = targets.color;
    }
    color.load = WGPULoadOp_Load;
    color.store = WGPUStoreOp_Store;
    spec.colors.push_back(std::move(color));
    gpu::DepthAttachment depth;
    depth.view = targets.depth;
    depth.depth_load = WGPULoadOp_Load;
    depth.depth_store = WGPUStoreOp_Store;
    spec.depth = std::move(depth);
    return spec;
}

}  // namespace

Result<render::mesh_render::MeshInstancedRenderer> create_scatter_renderer(const gpu::Device& device,
                                                                  const ScatterRendererFormat& format,
                                                                  std::uint32_t sample_count) {
    // Tested against the terrain's depth so that a ridge hides what stands
    // behind it; written, or the faces of a closed mesh and overlapping
    // instances would cover each other in draw order instead of by distance
    // (a box would show its far side).
    return render::mesh_render::MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
        device, format.color_format, WGPUTextureFormat_Depth32Float, sample_count, WGPUCompareFunction_LessEqual,
        true, format.shadow_layout);
}

render::mesh_render::BatchDrawParams scatter_draw_params(const ts::ScatterRenderState& state, const std::array<float, 4>& color,
                                                 const ts::ScatterDrawValues& values) {
    render::mesh_render::BatchDrawParams params;
    params.view = foundation::math::Mat4{state.view};
    params.proj = foundation::math::Mat4{state.proj};
    params.color = color;
    params.light_intensity = state.light_intensity;
    // The settings point toward the sun; the instanced shader takes the
    // direction the light travels.
    params.light_dir = {-state.light_direction[0], -state.light_direction[1], -state.light_direction[2]};
    params.wind_phase = values.wind_phase;
    params.wind_vec_bounds = values.wind_vec_bounds;
    params.wind_bend_fade = values.wind_bend_fade;
    params.terrain_blend = values.terrain_blend;
    params.terrain_contact = values.terrain_contact;
    return params;
}

Result<ts::ScatterFrameStats> record_scatter_batch_draws(const gpu::Device& device, const gpu::Queue& queue,
                                                         gpu::RenderPass& pass, std::span<TerrainScatterBatch> batches,
                                                         render::mesh_render::MeshInstancedRenderer& r,
                                                         const gpu::Buffer& hlod_instance,
                                                         const gpu::BindGroup* shadow_bind_group,
                                                         const ts::ScatterRenderState& state) {
    ts::ScatterFrameStats total;
    for (TerrainScatterBatch& batch : batches) {
        auto prepared =
            batch.prepare_draws(device, queue, state.camera_batch, state.batch_to_render, ts::mesh_scale_of(state));
        QV_TRY(prepared);
        ts::accumulate_frame_stats(total, prepared->stats);

        for (const ScatterDrawEntry& entry : prepared->draws) {
            const GpuScatterLevel& level = batch.levels[entry.level];
            const ScatterInstanceBuffer& slot = batch.instance_buffers[entry.level];
            if (!slot.buffer) continue;
            const ts::ScatterDrawValues values = ts::level_draw_values(
                batch.wind, batch.terrain_blend, batch.terrain_contact, level.y_max, state.instance_scale,
                state.time_seconds);
            r.draw_batch_params(pass, queue, scatter_draw_params(state, batch.color, values), shadow_bind_group,
                                {&level.vertex_buffer.buffer(), &level.index_buffer.buffer(), &slot.buffer->buffer(),
                                 level.index_count, entry.instance_count});
        }
        if (!batch.hlod) continue;
        const ts::ScatterDrawValues cluster_values =
            ts::cluster_draw_values(batch.terrain_blend, batch.terrain_contact);
        for (std::uint32_t index : batch.hlod_active_clusters(state.camera_batch)) {
            if (index >= batch.hlod->clusters.size()) continue;
            const GpuHlodCluster& cluster = batch.hlod->clusters[index];
            r.draw_batch_params(pass, queue, scatter_draw_params(state, batch.color, cluster_values), shadow_bind_group,
                                {&cluster.vertex_buffer.buffer(), &cluster.index_buffer.buffer(), &hlod_instance,
                                 cluster.index_count, 1});
        }
    }
    return total;
}

Result<void> render_scatter_pass(const gpu::Device& device, const gpu::Queue& queue,
                                 const gpu::CommandEncoder& encoder, ScatterSceneState& scatter,
                                 std::optional<render::mesh_render::MeshInstancedRenderer>& renderer,
                                 const ScatterRendererFormat& format, const ScatterPassTargets& targets,
                                 const gpu::TextureView& heightmap_view, const gpu::BindGroup* shadow_bind_group,
                                 const ts::ScatterRenderState& state) {
    if (scatter.batches.empty()) {
        scatter.stats = {};
        return {};
    }
    QV_TRY(ensure_scatter_renderer(device, scatter, renderer, format, std::max(targets.sample_count, 1u)));
    render::mesh_render::MeshInstancedRenderer& r = *renderer;
    r.reset_draw_batch_uniforms();
    QV_TRY(r.set_terrain_context(
        device, queue,
        render::mesh_render::TerrainBlendContext{heightmap_view, state.world_to_uv_scale_bias, state.height_to_world, true}));

    // One instance carrying T draws every cluster: cluster vertices are in
    // batch space.
    auto hlod_instance = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{"terrain.scatter.hlod.instance_buffer", ts::kInstanceRecordBytes,
                                WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, false});
    QV_TRY(hlod_instance);
    gpu::write_value(queue, hlod_instance->buffer(), state.batch_to_render);

    gpu::RenderPass pass = gpu::begin_render_pass(encoder, scatter_pass_spec(targets));
    auto total = record_scatter_batch_draws(device, queue, pass, scatter.batches, r, hlod_instance->buffer(),
                                            shadow_bind_group, state);
    QV_TRY(total);
    pass.end();
    scatter.stats = std::move(*total);
    return {};
}

}  // namespace qv::terrain::scatter
