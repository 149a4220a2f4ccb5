#include "terrain/renderer/passes/forward/aov_forward.hpp"

#include <mutex>
#include <optional>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "foundation/util/engine_lock.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

gpu::ColorAttachment aov_layer_attachment(const std::optional<AovAttachmentTarget>& layer) {
    gpu::ColorAttachment attachment;  // an absent layer leaves an empty slot (no view)
    if (!layer) return attachment;
    if (layer->msaa_view) {
        attachment.view = *layer->msaa_view;
        attachment.resolve_target = layer->view;
    } else {
        attachment.view = layer->view;
    }
    attachment.clear = gpu::Color{0.0, 0.0, 0.0, 1.0};
    return attachment;
}

}  // namespace

Result<std::uint32_t> encode_aov_forward_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                              const RenderTargets& targets, const TerrainAovTargets& layers,
                                              const TerrainPassGroups& groups, const std::string& culling,
                                              bool keep_color) {
    foundation::util::EngineLock pipeline_lock(scene.aov_pipeline.mutex);
    if (!scene.aov_pipeline.pipeline) return unexpected(Error::render("terrain AOV pipeline not initialized"));
    foundation::util::EngineLock light_lock(scene.light_buffer_mutex);

    const gpu::ColorAttachment beauty = terrain_beauty_attachment(targets, keep_color);
    std::vector<gpu::ColorAttachment> colours = {beauty, aov_layer_attachment(layers.albedo),
                                                 aov_layer_attachment(layers.normal),
                                                 aov_layer_attachment(layers.depth)};
    if (layers.source_id) colours.push_back({.view = layers.source_id->view, .clear = gpu::Color{0.0, 0.0, 0.0, 0.0}});
    const gpu::DepthAttachment depth{.view = targets.depth.view, .depth_clear = 1.0f};
    gpu::RenderPass pass =
        gpu::begin_render_pass(encoder, {.label = "terrain.render_pass.aov", .colors = colours, .depth = depth});
    gpu::resources::shader_registry::record_shader_use("terrain_pbr_pom.aov.shader");
    pass.set_pipeline(*scene.aov_pipeline.pipeline);
    set_terrain_pass_groups(pass, scene, groups);
    if (culling == "hzb_two_phase")
        record_degradation("rendering_fallback", "terrain_hzb_two_phase_aov",
                           "AOV rendering uses the direct clipmap path; two-phase HZB applies to the beauty pass");
    QV_TRY(draw_terrain_geometry(scene, pass));
    pass.end();
    return 1u;
}

}  // namespace qv::terrain::renderer
