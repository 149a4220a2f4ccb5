// The terrain scene's scatter stage (terrain_scatter_stage.hpp): staging
// batches from their configurations (nothing installed until the whole list
// is built), installing them, and drawing them in one pass after the terrain
// in either frame.
#include <string>
#include <utility>

#include "foundation/math/row_major.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "terrain/scatter/gpu/scatter_batch.hpp"
#include "terrain/scatter/gpu/scatter_pass.hpp"
#include "viewer/terrain/gpu/terrain_scatter_stage.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"
#include "viewer/terrain/scatter_frame.hpp"

namespace qv::viewer::terrain {

namespace {

namespace ts = qv::terrain::scatter;

// Any failure here comes back as the plain cause, from the batch's creation or from the first
// buffer that cannot be sized; stage() puts the batch's position and name in front of it.
Result<TerrainScatterBatch> stage_batch(const gpu::Device& device, const gpu::Queue& queue,
                                        const commands::ViewerTerrainScatterBatchConfig& config) {
    std::vector<ts::TerrainScatterLevelSpec> levels;
    levels.reserve(config.levels.size());
    for (const commands::ViewerTerrainScatterLevelConfig& level : config.levels) levels.push_back({level.mesh, level.max_distance});
    std::vector<foundation::math::Mat4> transforms;
    transforms.reserve(config.transforms.size());
    // Element 4 * r + c of the sixteen is row r, column c, so element 3 is the last entry of the
    // first row. The order of the transforms is kept.
    for (const std::array<float, 16>& rows : config.transforms) transforms.push_back(foundation::math::from_row_major(rows));
    const ts::TerrainBlendSettings blend{config.terrain_blend.enabled, config.terrain_blend.bury_depth,
                                         config.terrain_blend.fade_distance};
    const ts::TerrainContactSettings contact{config.terrain_contact.enabled, config.terrain_contact.distance,
                                             config.terrain_contact.strength, config.terrain_contact.vertical_weight};
    // The levels are moved in and must not be read after this call, and the instance count below
    // is taken from the batch's own transforms. The result has to be checked before it is
    // dereferenced there.
    auto batch = TerrainScatterBatch::create(device, queue, std::move(levels), transforms, config.color,
                                             config.max_draw_distance, config.name, config.wind, config.hlod_config,
                                             blend, contact);
    QV_TRY(batch);
    // Sized once for every instance, so no frame has to grow a buffer.
    const auto instances = static_cast<std::uint32_t>(batch->transforms.size());
    // Every slot gets room for the full count rather than a share of it: 1000 transforms and 3
    // slots make room for 3000 records. However a frame divides the instances among the slots,
    // each part then fits.
    for (qv::terrain::scatter::ScatterInstanceBuffer& slot : batch->instance_buffers)
        QV_TRY(qv::terrain::scatter::ensure_instance_capacity(device, slot, instances));
    return batch;
}

// Over what the main pass drew: colour and depth loaded and stored.
gpu::RenderPassSpec scatter_pass_spec(const gpu::TextureView& color, const gpu::TextureView& depth) {
    gpu::RenderPassSpec spec;
    spec.label = "terrain_viewer.scatter_pass";
    // Clearing instead of loading would wipe out the terrain the main pass has drawn. The loaded
    // depth is what lets hills hide the instances behind them, and storing it keeps the instances'
    // own depth for later passes.
    spec.colors = {gpu::ColorAttachment{color, {}, WGPULoadOp_Load, WGPUStoreOp_Store, {}, {}}};
    spec.depth = gpu::DepthAttachment{depth, WGPULoadOp_Load, WGPUStoreOp_Store};
    return spec;
}

}  // namespace

// The batches gather in a local list, so returning an error part way destroys those already built
// and leaves the stage's members alone.
Result<std::vector<TerrainScatterBatch>> TerrainScatterStage::stage(
    const gpu::Device& device, const gpu::Queue& queue, const ViewerTerrainData* terrain,
    const std::vector<commands::ViewerTerrainScatterBatchConfig>& configs) {
    std::vector<TerrainScatterBatch> batches;
    batches.reserve(configs.size());
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const commands::ViewerTerrainScatterBatchConfig& config = configs[i];
        // The terrain is checked per batch, inside the loop, so an empty list succeeds even
        // without a terrain. Staging and committing an empty list therefore works as a way to
        // remove all batches.
        Result<TerrainScatterBatch> batch =
            terrain ? stage_batch(device, queue, config)
                     : unexpected(Error::invalid_argument("scatter instances are placed on terrain data and none is loaded"));
        if (!batch) {
            // The position counts from zero: the third batch, named pines, gives "scatter batch 2
            // 'pines' cannot be staged". The outer error is an invalid argument whatever the cause
            // was, so the real reason has to be read from the chained error.
            std::string what = "scatter batch " + std::to_string(i);
            if (config.name) what += " '" + *config.name + "'";
            return unexpected(Error::invalid_argument(what + " cannot be staged").caused_by(std::move(batch).error()));
        }
        batches.push_back(std::move(*batch));
    }
    return batches;
}

// The statistics go with the batches they described. The renderer, the cluster instance buffer and
// the running time are kept, so a swap of batches neither rebuilds them nor makes the wind jump.
void TerrainScatterStage::commit(std::vector<TerrainScatterBatch> batches) noexcept {
    batches_ = std::move(batches);
    stats_ = {};
    ++cache_generation_;
}

Result<ts::ScatterFrameStats> TerrainScatterStage::render(const gpu::Device& device, const gpu::Queue& queue,
                                                          WGPUTextureFormat color_format,
                                                          const gpu::CommandEncoder& encoder,
                                                          const gpu::TextureView& color, const gpu::TextureView& depth,
                                                          const ViewerTerrainData* terrain, const camera::FrameCamera& camera,
                                                          std::uint32_t width, std::uint32_t height) {
    // This comes before anything is created, so a scene that never scatters pays for no renderer
    // or buffer.
    if (batches_.empty() || !terrain) return ts::ScatterFrameStats{};
    // The renderer is built for the colour format of the first call and later calls do not compare
    // formats, so each caller has to pass the same one, as the scene does with its own. After a
    // failure the member stays empty and the next frame tries again.
    if (!renderer_) {
        auto made = qv::terrain::scatter::create_scatter_renderer(device, {color_format, nullptr}, 1);
        QV_TRY(made);
        renderer_.emplace(std::move(*made));
    }
    if (!hlod_instance_) {
        auto made = gpu::resources::tracked_create_buffer(
            device, gpu::BufferSpec{"terrain.viewer.scatter.hlod.instance_buffer", ts::kInstanceRecordBytes,
                                     WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst, false});
        QV_TRY(made);
        hlod_instance_ = std::move(*made);
    }

    // Everything that follows the terrain, the anchor and the time is
    // rewritten every frame.
    const foundation::math::DVec3& anchor = camera.anchor.origin;
    const ScatterPlacement placement = scatter_placement(*terrain, anchor);
    // The subtraction comes before the narrowing to float. With the eye at 5,000,000.3 and the
    // anchor at 5,000,000 the result is about 0.3, while a float holding the eye itself moves in
    // steps of 0.5 at that size.
    const foundation::math::Vec3 eye{static_cast<float>(camera.eye[0] - anchor[0]), static_cast<float>(camera.eye[1] - anchor[1]),
                         static_cast<float>(camera.eye[2] - anchor[2])};
    const ts::ScatterRenderState state = scatter_frame_state(
        *terrain, placement, camera.view_matrix(), camera.projection(width, height), eye, time_seconds_);
    render::mesh_render::MeshInstancedRenderer& r = *renderer_;
    r.reset_draw_batch_uniforms();
    // Set again each frame because the renderer outlives a terrain: after a reload the heightmap
    // view and the placement are new ones.
    QV_TRY(r.set_terrain_context(device, queue,
                                 render::mesh_render::TerrainBlendContext{terrain->heightmap_view,
                                                                  placement.terrain_block.world_to_uv_scale_bias,
                                                                  placement.terrain_block.height_to_world, false}));
    // The clusters are meshes in grid space: their one instance is M.
    gpu::write_value(queue, hlod_instance_->buffer(), placement.grid_to_render);

    gpu::RenderPass pass = gpu::begin_render_pass(encoder, scatter_pass_spec(color, depth));
    // The result is not checked until the pass has ended: returning early on an error would skip
    // the end call below, and the encoder is still needed for the rest of the frame.
    auto stats = qv::terrain::scatter::record_scatter_batch_draws(device, queue, pass, batches_, r,
                                                                   hlod_instance_->buffer(), nullptr, state);
    pass.end();
    // The stage's own statistics are not touched here. The caller passes the result to set_stats
    // when it should count, so drawing a snapshot need not replace the screen frame's numbers.
    return stats;
}

}  // namespace qv::viewer::terrain
