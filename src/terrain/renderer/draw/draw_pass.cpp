#include "terrain/renderer/draw/draw_pass.hpp"

#include <mutex>

#include "gpu/resources/shader_registry.hpp"
#include "terrain/renderer/draw/indirect_draws.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

bool terrain_geometry_has_vertex_buffers(const TerrainScene& scene) noexcept {
    // The fallback geometry is expanded by the program from the vertex index.
    return scene.geometry_provider && !std::holds_alternative<FallbackGeometry>(*scene.geometry_provider);
}

bool terrain_geometry_is_clipmap(const TerrainScene& scene) noexcept {
    return scene.geometry_provider && std::holds_alternative<ClipmapGeometry>(*scene.geometry_provider);
}

void set_terrain_pass_groups(gpu::RenderPass& pass, const TerrainScene& scene, const TerrainPassGroups& groups) {
    pass.set_bind_group(0, *groups.main);
    pass.set_bind_group(1, scene.light_buffer.bind_group());
    pass.set_bind_group(2, *groups.ibl);
    pass.set_bind_group(3, *groups.shadow);
    pass.set_bind_group(4, *groups.atmosphere);
    pass.set_bind_group(5, *groups.water_reflection);
    pass.set_bind_group(6, *groups.material_layer);
}

Result<void> draw_terrain_geometry(const TerrainScene& scene, gpu::RenderPass& pass) {
    if (!scene.geometry_provider)
        return unexpected(Error::render("terrain geometry provider not prepared for this frame"));
    if (const auto* fallback = std::get_if<FallbackGeometry>(&*scene.geometry_provider)) {
        draw_fallback_geometry(*fallback, pass);
        return {};
    }
    draw_clipmap_base_mesh(std::get<ClipmapGeometry>(*scene.geometry_provider), pass);
    return {};
}

Result<std::uint32_t> draw_terrain_from_source(const TerrainScene& scene, gpu::RenderPass& pass,
                                               const TerrainDrawSource& source) {
    if (!source.indirect) {
        QV_TRY(draw_terrain_geometry(scene, pass));
        return 1u;
    }
    if (!scene.geometry_provider)
        return unexpected(Error::render("terrain geometry provider not prepared for this frame"));
    const IndirectTerrainDraws& draws = *source.indirect;
    if (draws.arguments == nullptr || draws.instances == nullptr || draws.count == nullptr)
        return unexpected(Error::render("indirect terrain draws need arguments, instances and a count"));
    return draw_indirect_buffers(*scene.geometry_provider, pass, *draws.arguments, *draws.instances, *draws.count,
                                 draws.max_draws, source.multi_draw_allowed, source.first_instance_allowed);
}

void draw_clipmap_base_mesh(const ClipmapGeometry& clipmap, gpu::RenderPass& pass) {
    // The base mesh at its own resolution, as one instance: the variants
    // and culling cells after it are drawn only by indirect draws.
    pass.set_vertex_buffer(0, clipmap.vertex_buffer->buffer());
    pass.set_vertex_buffer(1, clipmap.fallback_instance->buffer());
    // Every clipmap a frame builds has its morph targets; geometry made
    // by hand for a pipeline without the third stream may leave them out.
    if (clipmap.morph_target_buffer) pass.set_vertex_buffer(2, clipmap.morph_target_buffer->buffer());
    pass.set_index_buffer(clipmap.index_buffer->buffer(), WGPUIndexFormat_Uint32);
    pass.draw_indexed(clipmap.base_index_count, 1, 0, 0, 0);
}

gpu::ColorAttachment terrain_beauty_attachment(const RenderTargets& targets, bool keep_color) {
    gpu::ColorAttachment colour;
    if (targets.msaa_color) {
        colour.view = targets.msaa_color->view;
        colour.resolve_target = targets.internal_color.view;
    } else {
        colour.view = targets.internal_color.view;
    }
    colour.load = keep_color ? WGPULoadOp_Load : WGPULoadOp_Clear;
    colour.store = WGPUStoreOp_Store;
    colour.clear = kTerrainClearColor;
    return colour;
}

Result<std::uint32_t> encode_terrain_draw_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                               const RenderTargets& targets, const TerrainPassGroups& groups,
                                               const TerrainProgramFeatures& features, bool keep_color,
                                               bool keep_depth, const TerrainDrawSource& source) {
    if (!scene.geometry_provider)
        return unexpected(Error::render("terrain geometry provider not prepared for this frame"));
    // Lock order shared with the pipeline preparation: pipelines, then lights.
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    const bool clipmap = terrain_geometry_is_clipmap(scene);
    // Compiled before the pass opens: a refused variant leaves nothing recorded.
    QV_TRY_ASSIGN(pipeline, scene.forward_pipeline_locked(features, clipmap));
    foundation::util::EngineLock light_lock(scene.light_buffer_mutex);

    const gpu::ColorAttachment colour = terrain_beauty_attachment(targets, keep_color);
    gpu::DepthAttachment depth{.view = targets.depth.view,
                               .depth_load = keep_depth ? WGPULoadOp_Load : WGPULoadOp_Clear,
                               .depth_store = WGPUStoreOp_Store,
                               .depth_clear = 1.0f};
    gpu::RenderPass pass =
        gpu::begin_render_pass(encoder, {.label = "terrain.render_pass", .colors = {colour}, .depth = depth});
    gpu::resources::shader_registry::record_shader_use(clipmap ? "terrain_pbr_pom.clipmap.shader" : "terrain_pbr_pom.shader");
    pass.set_pipeline(*pipeline);
    set_terrain_pass_groups(pass, scene, groups);
    auto draws = draw_terrain_from_source(scene, pass, source);
    pass.end();
    return draws;
}

}  // namespace qv::terrain::renderer
