// The screen frame, step by step in its fixed order. The basic path runs
// the depth target, the camera, the once-per-process notes, the uniforms
// and the main pass into the target view; each optional stage (PBR and
// heightfield compute set-up, TAA history and zero velocity, the
// post-process, depth-of-field, volumetrics and WBOIT targets, shadows,
// heightfield dispatch, vector overlay preparation, scatter, vector
// overlays, TAA, volumetrics, depth of field, lens) joins at its own step
// below and is skipped until it exists.
#include <mutex>

#include "foundation/util/console_lines.hpp"
#include "foundation/util/number_text.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

namespace {

std::string fixed(double v, int digits) { return foundation::util::fixed_number(v, digits); }

void print_terrain_notes_once(const TerrainValues& t) {
    static std::once_flag once;
    std::call_once(once, [&t] {
        const float h_range = t.max_h - t.min_h;
        foundation::util::print_line_out("[render] terrain_params: min_h=" + fixed(t.min_h, 1) + ", h_range=" + fixed(h_range, 1) +
                             ", width=" + fixed(static_cast<float>(t.span[0]), 1) + ", z_scale=" + fixed(t.z_scale, 2));
        foundation::util::print_line_out("[render] Expected Y range: 0 to " + fixed(h_range * t.z_scale, 1));
        foundation::util::print_line_out("[render] Camera target: (" + fixed(t.cam_target[0], 1) + ", " + fixed(t.cam_target[1], 1) +
                             ", " + fixed(t.cam_target[2], 1) + ")");
    });
}

}  // namespace

bool ViewerTerrainScene::render(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                std::uint32_t width, std::uint32_t height, std::uint32_t selected_feature_id,
                                const camera::FrameCamera& camera, render::taa::TaaRenderer* taa) {
    // 1. Terrain and depth.
    if (!terrain_) return false;
    if (auto depth = ensure_depth(width, height); !depth) {
        foundation::util::print_line_err("[terrain] screen resource preparation failed: " + depth.error().display());
        return false;
    }
    // 2-4. PBR and heightfield set-up and the frame decisions: the
    // optional stages' own.
    prepare_pbr_lighting("[render]");
    // 5-9. TAA history and zero velocity, the finishing passes and their
    // textures.
    if (!prepare_screen_post(width, height, taa)) return false;
    // 8. WBOIT targets, with OIT on and a visible vector layer.
    ensure_wboit_targets(width, height);

    // 10. Camera, relative to the render anchor.
    // The history follows the camera itself, not the jitter that moves the
    // drawn projection from frame to frame.
    note_screen_view_projection(camera.view_projection(width, height));
    const foundation::math::Mat4 view_proj = jittered_view_projection(camera, width, height);
    render_width_ = width;
    render_height_ = height;
    // 11. Shadows: PBR path only.
    // 12. The once-per-process notes.
    print_terrain_notes_once(*terrain_);
    // 13. Uniforms.
    write_frame_uniforms(view_proj, camera);
    // 2, 11, 14. PBR pipeline, shadows and bind group; 15-16 heightfield
    // dispatch, vector overlay preparation.
    prepare_pbr_frame(encoder, "[render]", color_format_, view_proj, camera, width, height);
    record_pbr_heightfield(encoder);
    if (!pbr_.draw_pbr) {
        if (auto prepared = prepare_basic_overlay(); !prepared)
            foundation::util::print_line_err("[terrain] raster overlay preparation failed: " + prepared.error().full_text());
    }
    const bool vector_overlays = prepare_vector_overlays(false);
    // 17-18. The main pass draws where the first finishing stage reads,
    // or into the target view.
    const post::ScreenRoute route = screen_post_route(width, height, taa);
    const gpu::TextureView& main_surface = screen_surface(route.main, target, taa);
    record_main_pass(encoder, "terrain_viewer.render_pass", main_surface, depth_view_);
    // 19. Scatter over the terrain; a failed pass draws no statistics.
    if (auto stats = render_scatter(encoder, main_surface, depth_view_, camera, width, height)) {
        scatter_.set_stats(std::move(*stats));
    } else {
        foundation::util::print_line_err("[terrain_scatter] screen render failed: " + stats.error().full_text());
        scatter_.set_stats({});
    }
    // 20. Vector overlays over the main colour target and depth.
    if (vector_overlays)
        draw_vector_overlays(encoder, false, main_surface, depth_view_, width, height,
                             vector_render_params(view_proj, camera, selected_feature_id));
    // 21-25. TAA, volumetrics, depth of field, lens.
    record_screen_post(encoder, target, width, height, camera, taa, route);
    // The next frame takes the next point of the jitter's sequence.
    if (taa != nullptr && taa == active_terrain_taa() && terrain_jitter_.enabled) {
        ++terrain_jitter_.frame_index;
        terrain_jitter_.set_enabled(true);
    }
    return true;
}

}  // namespace qv::viewer::terrain
