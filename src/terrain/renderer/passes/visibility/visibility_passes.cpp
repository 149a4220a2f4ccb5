#include "terrain/renderer/passes/visibility/visibility_passes.hpp"

#include <optional>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

Error no_geometry() { return Error::render("terrain geometry provider not prepared for this frame"); }

}  // namespace

Result<std::uint32_t> encode_visibility_draw_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                  const RenderTargets& targets, const gpu::BindGroup& main_group,
                                                  bool keep_depth, bool keep_identities,
                                                  const TerrainDrawSource& source) {
    if (!scene.geometry_provider) return unexpected(no_geometry());
    // Lock order: pipelines, then the visibility buffer.
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    QV_TRY(scene.ensure_visibility_write_locked());
    if (!scene.pipeline_cache.visibility_write)
        return unexpected(Error::render("visibility write pipeline not initialized"));
    foundation::util::EngineLock buffer_lock(scene.visibility.mutex);
    if (!scene.visibility.buffer) return unexpected(Error::render("terrain visibility buffer not initialized"));

    const gpu::ColorAttachment identities{.view = scene.visibility.buffer->ids_view,
                                          .load = keep_identities ? WGPULoadOp_Load : WGPULoadOp_Clear,
                                          .store = WGPUStoreOp_Store,
                                          .clear = gpu::Color{0.0, 0.0, 0.0, 0.0}};
    const gpu::DepthAttachment depth{.view = targets.depth.view,
                                     .depth_load = keep_depth ? WGPULoadOp_Load : WGPULoadOp_Clear,
                                     .depth_store = WGPUStoreOp_Store,
                                     .depth_clear = 1.0f};
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, {.label = "terrain.visibility.write_pass", .colors = {identities}, .depth = depth});
    gpu::resources::shader_registry::record_shader_use("terrain_visbuffer_write.shader");
    pass.set_pipeline(*scene.pipeline_cache.visibility_write);
    pass.set_bind_group(0, main_group);
    auto draws = draw_terrain_from_source(scene, pass, source);
    pass.end();
    if (draws) scene.visibility.buffer->identities_written = true;
    return draws;
}

Result<void> encode_visibility_resolve_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                            const RenderTargets& targets, const TerrainPassGroups& groups,
                                            const TerrainProgramFeatures& features, bool keep_color,
                                            const TerrainDrawSource& source) {
    // The identities' group is made under the buffer's lock, which is let
    // go before the pipelines' lock is taken.
    std::optional<gpu::BindGroup> identities;
    {
        foundation::util::EngineLock buffer_lock(scene.visibility.mutex);
        if (!scene.visibility.buffer) return unexpected(Error::render("terrain visibility buffer not initialized"));
        QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), "terrain.visibility.geometry_resolve.bind_group",
                                                    scene.geometry_resolve_layout,
                                                    {gpu::view_entry(0, scene.visibility.buffer->ids_view)}));
        identities.emplace(std::move(group));
    }
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    // Compiled before the pass opens: a refused variant leaves nothing recorded.
    QV_TRY_ASSIGN(pipeline, scene.visibility_resolve_pipeline_locked(features));
    foundation::util::EngineLock light_lock(scene.light_buffer_mutex);

    // The first pass's depth, loaded: the equal test keeps only the surface
    // it found.
    const gpu::DepthAttachment depth{.view = targets.depth.view,
                                     .depth_load = WGPULoadOp_Load,
                                     .depth_store = WGPUStoreOp_Store,
                                     .depth_clear = 1.0f};
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, {.label = "terrain.visibility.geometry_resolve",
                  .colors = {terrain_beauty_attachment(targets, keep_color)},
                  .depth = depth});
    gpu::resources::shader_registry::record_shader_use("terrain_visbuffer_resolve.shader");
    pass.set_pipeline(*pipeline);
    set_terrain_pass_groups(pass, scene, groups);
    pass.set_bind_group(7, *identities);
    if (!scene.geometry_provider) {
        pass.end();
        return unexpected(no_geometry());
    }
    auto draws = draw_terrain_from_source(scene, pass, source);
    pass.end();
    if (!draws) return unexpected(std::move(draws).error());
    return {};
}

}  // namespace qv::terrain::renderer
