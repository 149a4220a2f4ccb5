#include "terrain/renderer/ridev_capture/coverage_draw.hpp"

#include <vector>

#include "foundation/util/engine_lock.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/scene/pipelines.hpp"

namespace qv::terrain::renderer {

Result<const gpu::RenderPipeline*> ridev_coverage_pipeline_locked(TerrainScene& scene) {
    std::optional<gpu::RenderPipeline>& cached = scene.pipeline_cache.ridev_coverage;
    if (!cached) {
        QV_TRY_ASSIGN(made, create_ridev_coverage_pipeline(scene.device(), scene.group_layouts(),
                                                           gpu::ColorTarget{.format = scene.color_format()}));
        cached = std::move(made);
    }
    return &*cached;
}

Result<std::uint32_t> encode_ridev_coverage_draw_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                      const RenderTargets& targets, const TerrainPassGroups& groups,
                                                      bool keep_color, const TerrainDrawSource& source) {
    if (!targets.coverage) return unexpected(Error::render("RIDEV capture requires a coverage render target"));
    if (!terrain_geometry_is_clipmap(scene))
        return unexpected(Error::render("RIDEV capture requires submitted clipmap geometry"));
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    QV_TRY_ASSIGN(pipeline, ridev_coverage_pipeline_locked(scene));
    foundation::util::EngineLock light_lock(scene.light_buffer_mutex);

    std::vector<gpu::ColorAttachment> colours(kRidevCoverageSlot + 1);
    colours[0] = terrain_beauty_attachment(targets, keep_color);
    colours[kRidevCoverageSlot] = gpu::ColorAttachment{.view = targets.coverage->view,
                                                       .load = WGPULoadOp_Clear,
                                                       .store = WGPUStoreOp_Store,
                                                       .clear = gpu::Color{0.0, 0.0, 0.0, 0.0}};
    gpu::DepthAttachment depth{.view = targets.depth.view,
                               .depth_load = WGPULoadOp_Clear,
                               .depth_store = WGPUStoreOp_Store,
                               .depth_clear = 1.0f};
    gpu::RenderPass pass =
        gpu::begin_render_pass(encoder, {.label = "terrain.render_pass", .colors = colours, .depth = depth});
    gpu::resources::shader_registry::record_shader_use("ridev.terrain_coverage.shader");
    pass.set_pipeline(*pipeline);
    set_terrain_pass_groups(pass, scene, groups);
    auto draws = draw_terrain_from_source(scene, pass, source);
    pass.end();
    return draws;
}

}  // namespace qv::terrain::renderer
