// The interactive viewer's draw of a terrain of its own through the scene:
// its own camera and blocks (viewer_terrain_blocks.hpp), group 0 on the main
// layout with the scene's fallbacks, the renderer's stand-in groups 2 to 6
// (terrain/renderer/scene_draw.hpp), a depth target of the view's size, and
// one draw of the program's vertex-index grid.
#include "viewer/terrain/scene_draw/viewer_terrain_draw.hpp"

#include <algorithm>
#include <string>

#include "foundation/util/log.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "viewer/terrain/scene_draw/viewer_terrain_blocks.hpp"

namespace qv::viewer::terrain::scene_draw {

namespace {

constexpr const char* kLogTarget = "terrain.viewer";

// Logs the failure and answers false, so that each failing step of render can leave with a single
// return statement.
bool refused(const std::string& what, const Error& error) {
    foundation::util::log::record(foundation::util::log::Level::Error, kLogTarget, [&] { return what + error.display(); });
    return false;
}

}  // namespace

Result<void> ViewerTerrainDraw::set_terrain(ViewerTerrainData terrain) {
    QV_TRY(check_viewer_terrain_values(terrain));
    state_.terrain = std::move(terrain);
    return {};
}

// Every step that can fail comes before the render pass is begun, so an answer of false leaves the
// encoder without any commands from this call. What was cached up to the failure stays for the
// next draw.
bool ViewerTerrainDraw::render(qv::terrain::renderer::TerrainScene& scene, const gpu::CommandEncoder& encoder,
                               const gpu::TextureView& target, WGPUTextureFormat format, std::uint32_t width,
                               std::uint32_t height, bool keep_contents) {
    if (!state_.terrain || width == 0 || height == 0) return false;
    const ViewerTerrainData& terrain = *state_.terrain;

    // The blocks, made afresh for every draw.
    const ViewerTerrainCamera camera = viewer_terrain_camera(terrain, width, height);
    const qv::terrain::params::TerrainUniforms block = viewer_terrain_uniforms(terrain, camera, state_.z_scale);
    auto uniforms = qv::terrain::renderer::scene_uniform_buffer(scene, "terrain.viewer.uniforms", gpu::bytes_of(block));
    if (!uniforms) return refused("failed to allocate viewer uniform buffer: ", uniforms.error());
    const qv::terrain::renderer::OverlayBlock overlay_values = viewer_terrain_overlay_block();
    auto overlay =
        qv::terrain::renderer::scene_uniform_buffer(scene, "terrain.viewer.overlay_uniforms", gpu::bytes_of(overlay_values));
    if (!overlay) return refused("failed to allocate viewer overlay uniform buffer: ", overlay.error());
    const qv::terrain::renderer::ShadingBlock shading_values = viewer_terrain_shading_block(terrain);
    auto shading =
        qv::terrain::renderer::scene_uniform_buffer(scene, "terrain.viewer.shading_uniforms", gpu::bytes_of(shading_values));
    if (!shading) return refused("failed to allocate viewer shading uniform buffer: ", shading.error());

    // Made on the first draw that gets this far and then kept. They are built from this scene's
    // layouts, which is one reason why later calls must name the same scene.
    if (!state_.fallbacks) {
        auto made = qv::terrain::renderer::create_stand_in_groups(scene, "terrain.viewer");
        if (!made) return refused("failed to create viewer fallback groups: ", made.error());
        state_.fallbacks = std::move(*made);
    }
    // Borrowed from the scene and asked for on each draw, not stored; a null pointer means there
    // is none and ends the draw.
    const gpu::BindGroup* lit_shadow = qv::terrain::renderer::lit_shadow_group(scene);
    if (!lit_shadow) return refused("failed to create viewer fallback groups: ", Error::render("no shadow stand-in"));
    // Going from 800 x 600 to 1024 x 768 makes a new target, while a further draw at 1024 x 768
    // reuses it. The depth attachment has to match the colour target's size.
    if (!state_.depth || state_.depth_extent != std::array<std::uint32_t, 2>{width, height}) {
        // Emptied first, so old and new targets are not both held here. If the allocation then
        // fails, the optional stays empty and the next draw tries again, whatever extent is still
        // recorded.
        state_.depth.reset();
        auto depth = qv::terrain::renderer::scene_depth_target(scene, "terrain.viewer.depth", width, height);
        if (!depth) return refused("failed to allocate viewer depth target: ", depth.error());
        state_.depth = std::move(*depth);
        state_.depth_extent = {width, height};
    }

    // Group 0: the DEM's heights and the draw's blocks over the scene's
    // white albedo and flat fallbacks.
    qv::terrain::renderer::FallbackMainGroup main;
    main.uniforms = &(*uniforms)->buffer();
    main.shading = &(*shading)->buffer();
    main.overlay = &(*overlay)->buffer();
    main.heights = &terrain.heights.view;
    auto main_group = qv::terrain::renderer::create_fallback_main_group(scene, "terrain.viewer.bind_group", main);
    if (!main_group) return refused("failed to create viewer bind group: ", main_group.error());

    auto pipeline = state_.pipelines.find(format);
    // A pipeline is tied to its colour format, so each format gets its own on first use. A failed
    // creation stores nothing and is tried again on the next draw.
    if (pipeline == state_.pipelines.end()) {
        auto made = qv::terrain::renderer::create_default_frame_pipeline(scene, format);
        if (!made) return refused("failed to create viewer terrain pipeline: ", made.error());
        pipeline = state_.pipelines.emplace(format, std::move(*made)).first;
    }

    // Brightness above 1 counts as 1, which caps the clear colour at (0.5, 0.7, 0.9). A brightness
    // of 0.5 gives (0.25, 0.35, 0.45).
    const float g = std::min(terrain.sky_brightness, 1.0f);
    gpu::ColorAttachment colour;
    colour.view = target;
    colour.load = keep_contents ? WGPULoadOp_Load : WGPULoadOp_Clear;
    colour.store = WGPUStoreOp_Store;
    colour.clear = {0.5 * g, 0.7 * g, 0.9 * g, 1.0};
    // Cleared to the far value even when the colours are kept, so the earlier picture never hides
    // the terrain: only the terrain's own triangles are tested against each other.
    const gpu::DepthAttachment depth{.view = state_.depth->view,
                                     .depth_load = WGPULoadOp_Clear,
                                     .depth_store = WGPUStoreOp_Store,
                                     .depth_clear = 1.0f};
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, {.label = "terrain.viewer.render_pass", .colors = {colour}, .depth = depth});
    gpu::resources::shader_registry::record_shader_use("terrain_pbr_pom.shader");
    pass.set_pipeline(pipeline->second);
    const qv::terrain::renderer::StandInGroups& stand_ins = *state_.fallbacks;
    // The group numbers are fixed by the pipeline's layout, and all seven must be set before the
    // draw.
    pass.set_bind_group(0, *main_group);
    pass.set_bind_group(1, terrain.lights);
    pass.set_bind_group(2, stand_ins.ibl);
    pass.set_bind_group(3, *lit_shadow);
    pass.set_bind_group(4, stand_ins.atmosphere);
    pass.set_bind_group(5, stand_ins.water);
    pass.set_bind_group(6, stand_ins.material_layer);
    // No vertex buffer is bound, as the program derives positions from the vertex index. The count
    // must agree with the grid side written into the uniforms; both come from
    // viewer_terrain_grid_side.
    pass.draw(viewer_terrain_vertex_count(terrain), 1);
    // The encoder takes no other commands until the pass has ended.
    pass.end();
    return true;
}

}  // namespace qv::viewer::terrain::scene_draw
