#include "terrain/renderer/passes/visibility/visibility_buffer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"
#include "terrain/frame_counters/visibility_stats.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/passes/visibility/visibility_readback.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr std::uint32_t kAccountingGroupSize = 8;

Result<SharedBuffer> shared_buffer(const gpu::Device& device, std::string label, WGPUBufferUsage usage) {
    QV_TRY_ASSIGN(made, gpu::resources::tracked_create_buffer(
                            device, {.label = std::move(label), .size = kVisibilityStatsBytes, .usage = usage}));
    return std::make_shared<const gpu::resources::TrackedBuffer>(std::move(made));
}

Result<TerrainVisibilityBuffer> create_visibility_buffer(const TerrainScene& scene, std::uint32_t width,
                                                         std::uint32_t height, std::string_view accounting_source) {
    const gpu::Device& device = scene.device();
    TerrainVisibilityBuffer made;
    made.width = width;
    made.height = height;
    QV_TRY_ASSIGN(ids, gpu::resources::tracked_create_texture(
                           device, gpu::texture_2d("terrain.visibility.ids", width, height, WGPUTextureFormat_R32Uint,
                                                   WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding |
                                                       WGPUTextureUsage_RenderAttachment)));
    made.ids = std::make_shared<const gpu::resources::TrackedTexture>(std::move(ids));
    QV_TRY_ASSIGN(stats, shared_buffer(device, "terrain.visibility.stats",
                                       WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc));
    made.stats = std::move(stats);
    QV_TRY_ASSIGN(readback, shared_buffer(device, "terrain.visibility.stats_readback",
                                          WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst));
    made.stats_readback = std::move(readback);
    made.ids_view = made.ids->create_view();

    QV_TRY_ASSIGN(layout,
                  gpu::create_bind_group_layout(
                      device, "terrain.visibility.stats.layout",
                      {gpu::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_Uint,
                                                 WGPUTextureViewDimension_2D),
                       gpu::buffer_layout_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
                       gpu::buffer_layout_entry(2, WGPUShaderStage_Compute, WGPUBufferBindingType_ReadOnlyStorage)}));
    made.stats_layout = std::move(layout);
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "terrain.visibility.stats.bind_group", made.stats_layout,
                                                {gpu::view_entry(0, made.ids_view),
                                                 gpu::buffer_entry(1, made.stats->buffer()),
                                                 gpu::buffer_entry(2, scene.vt.frame_counters->buffer())}));
    made.stats_group = std::move(group);

    QV_TRY_ASSIGN(module,
                  gpu::resources::shader_registry::create_labeled_shader_module(device, "terrain_visbuffer_resolve", accounting_source));
    QV_TRY_ASSIGN(pipeline_layout, gpu::create_pipeline_layout(device, "terrain.visibility.stats.pipeline_layout",
                                                               {&made.stats_layout}));
    // A refusal is recorded as a degradation by the registry; the frame
    // still draws, only its counts are lost.
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = "terrain.visibility.stats.pipeline",
                 .layout = std::move(pipeline_layout),
                 .compute = {module.module, "cs_main", {}}});
    if (pipeline) made.stats_pipeline = std::move(*pipeline);
    return made;
}

}  // namespace

Result<void> ensure_visibility_buffer(TerrainScene& scene, std::uint32_t width, std::uint32_t height) {
    return ensure_visibility_buffer(scene, width, height,
                                    shaders::required_text(shaders::kTerrainVisibilityStatsPath));
}

Result<void> ensure_visibility_buffer(TerrainScene& scene, std::uint32_t width, std::uint32_t height,
                                      std::string_view accounting_source) {
    foundation::util::EngineLock lock(scene.visibility.mutex);
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    std::optional<TerrainVisibilityBuffer>& current = scene.visibility.buffer;
    if (current && current->width == width && current->height == height) return {};
    QV_TRY_ASSIGN(made, create_visibility_buffer(scene, width, height, accounting_source));
    current = std::move(made);
    return {};
}

Result<void> clear_visibility_identities(TerrainScene& scene, const gpu::CommandEncoder& encoder) {
    foundation::util::EngineLock lock(scene.visibility.mutex);
    if (!scene.visibility.buffer) return unexpected(Error::render("terrain visibility buffer not initialized"));
    TerrainVisibilityBuffer& buffer = *scene.visibility.buffer;
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, {.label = "terrain.visibility.clear_pass",
                  .colors = {{.view = buffer.ids_view, .load = WGPULoadOp_Clear, .store = WGPUStoreOp_Store}}});
    pass.end();
    buffer.identities_written = false;
    return {};
}

Result<void> stage_visibility_stats(TerrainScene& scene, const gpu::CommandEncoder& encoder) {
    foundation::util::EngineLock lock(scene.visibility.mutex);
    if (!scene.visibility.buffer) return unexpected(Error::render("terrain visibility buffer not initialized"));
    TerrainVisibilityBuffer& buffer = *scene.visibility.buffer;
    gpu::clear_buffer(encoder, buffer.stats->buffer());
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "terrain.visibility.stats.pass");
        gpu::resources::shader_registry::record_shader_use("terrain_visbuffer_resolve");
        if (buffer.stats_pipeline) {
            pass.set_pipeline(*buffer.stats_pipeline);
            pass.set_bind_group(0, buffer.stats_group);
            pass.dispatch(gpu::workgroups_for(buffer.width, kAccountingGroupSize),
                          gpu::workgroups_for(buffer.height, kAccountingGroupSize), 1);
        }
    }
    gpu::copy_buffer_to_buffer(encoder, buffer.stats->buffer(), 0, buffer.stats_readback->buffer(), 0,
                               kVisibilityStatsBytes);
    buffer.staged = true;
    return {};
}

Result<terrain::frame_counters::VisibilityStats> finish_visibility_frame(TerrainScene& scene) {
    terrain::frame_counters::VisibilityStats stats;
    {
        foundation::util::EngineLock lock(scene.visibility.mutex);
        if (scene.visibility.buffer && scene.visibility.buffer->staged) {
            TerrainVisibilityBuffer& buffer = *scene.visibility.buffer;
            QV_TRY_ASSIGN(bytes, read_idle_buffer(scene.device(), buffer.stats_readback->buffer(),
                                                  kVisibilityStatsBytes,
                                                  {.dropped = "visibility stats callback dropped",
                                                   .map_failed = "visibility stats map failed: "}));
            std::array<std::uint32_t, 6> counters{};
            std::memcpy(counters.data(), bytes.data(), sizeof(counters));
            stats.visible_pixels = counters[0];
            stats.feedback_records = counters[1];
            stats.material_invocations = counters[2];
            stats.background_pixels = counters[3];
            stats.fallback_texels = counters[4];
            stats.forward_material_invocations = counters[5];
            buffer.staged = false;
        }
    }
    terrain::frame_counters::publish_stats(stats);
    return stats;
}

}  // namespace qv::terrain::renderer
