// The offscreen snapshot: the screen frame's stages in the same order into
// targets of its own. On the basic path that is the colour and depth
// targets, the uniforms and the main pass; the post-processing chain
// (volumetrics, depth of field, lens, each writing a new current image),
// scatter and vector overlays join at their steps and are skipped until
// they exist. The depth target outlives the call in the scene.
#include "foundation/core/degradation.hpp"
#include "foundation/util/console_lines.hpp"
#include "foundation/util/log.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/post/lens_settings.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

std::optional<gpu::resources::TrackedTexture> ViewerTerrainScene::render_to_texture(
    const gpu::CommandEncoder& encoder, WGPUTextureFormat color_format, std::uint32_t width, std::uint32_t height,
    std::uint32_t selected_feature_id, const camera::FrameCamera& camera) {
    // The last snapshot's depth goes first, whatever follows.
    snapshot_depth_texture_.reset();
    foundation::util::log::record(foundation::util::log::Level::Debug, kSnapshotLogTarget,
                [&] { return "terrain snapshot " + std::to_string(width) + "x" + std::to_string(height); });
    if (!terrain_) {
        foundation::util::log::record(foundation::util::log::Level::Debug, kSnapshotLogTarget,
                    [] { return std::string("terrain snapshot skipped: no terrain"); });
        return std::nullopt;
    }
    // The pipeline draws only into the scene's colour format; another
    // format would record a pass the device refuses.
    if (color_format != color_format_) {
        foundation::util::print_line_err("[terrain] snapshot color format differs from the scene's color format");
        return std::nullopt;
    }
    // Fallback texture and the scene's depth target (kept at its size).
    if (auto fallback = ensure_fallback_texture(); !fallback)
        foundation::util::print_line_err("[terrain] fallback texture allocation failed: " + fallback.error().display());
    if (!depth_view_) {
        if (auto depth = ensure_depth(width, height); !depth)
            foundation::util::print_line_err("[terrain] depth target allocation failed: " + depth.error().display());
    }
    // The snapshot's own targets.
    auto color = create_snapshot_color_target(device_, "terrain_viewer.snapshot_color", color_format, width, height);
    if (!color) {
        foundation::util::print_line_err("[terrain] failed to allocate snapshot color target: " + color.error().display());
        return std::nullopt;
    }
    auto depth = gpu::resources::tracked_create_texture(
        device_, gpu::texture_2d("terrain_viewer.snapshot_depth", width, height, WGPUTextureFormat_Depth32Float,
                                 static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                               WGPUTextureUsage_TextureBinding)));
    if (!depth) {
        foundation::util::print_line_err("[terrain] failed to allocate snapshot depth target: " + depth.error().display());
        return std::nullopt;
    }
    gpu::TextureView depth_view = depth->create_view();
    // PBR and heightfield pipelines: the optional stages' own.
    prepare_pbr_lighting("[snapshot]");
    // Camera with the snapshot's aspect.
    const foundation::math::Mat4 view_proj = jittered_view_projection(camera, width, height);
    // Shadows (PBR path only), then the uniforms.
    write_frame_uniforms(view_proj, camera);
    // PBR pipeline, shadows and bind group; heightfield dispatch, vector
    // overlay preparation.
    prepare_pbr_frame(encoder, "[snapshot]", color_format, view_proj, camera, width, height);
    record_pbr_heightfield(encoder);
    if (!pbr_.draw_pbr) {
        if (auto prepared = prepare_basic_overlay(); !prepared)
            foundation::util::print_line_err("[terrain] raster overlay preparation failed: " + prepared.error().full_text());
    }
    const bool vector_overlays = prepare_vector_overlays(true);
    // Main pass into the snapshot's colour target.
    record_main_pass(encoder, "terrain_viewer.snapshot_pass", color->second, depth_view);
    // Scatter over the terrain (a snapshot keeps no statistics).
    if (auto stats = render_scatter(encoder, color->second, depth_view, camera, width, height); !stats)
        foundation::util::print_line_err("[terrain_scatter] snapshot render failed: " + stats.error().full_text());
    // Vector overlays.
    if (vector_overlays)
        draw_vector_overlays(encoder, true, color->second, depth_view, width, height,
                             vector_render_params(view_proj, camera, selected_feature_id));
    // The post-processing chain: each stage that runs draws the current
    // image into a new target, which becomes the current image (the one
    // before it goes). A target that cannot be made leaves its effect out
    // and the chain goes on from the current image.
    auto current = std::move(*color);
    const auto next_target = [&](std::string_view label, std::string_view what, std::string_view name,
                                 std::string_view consequence)
        -> std::optional<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> {
        auto target = make_snapshot_target(label, color_format, width, height);
        if (target) return std::move(*target);
        foundation::util::print_line_err("[terrain] failed to allocate " + std::string(what) + " target: " +
                             target.error().display());
        record_degradation("allocation_fallback", name, consequence);
        return std::nullopt;
    };
    // Volumetrics. A run that fails records nothing into its target, so the
    // image without volumetrics stays the current one.
    if (volumetrics_.active()) {
        init_volumetrics_pass();
        auto target = next_target("terrain_viewer.snapshot_vol_output", "volumetrics", "viewer.volumetrics",
                                  "volumetric lighting skipped; snapshot rendered without volumetrics");
        if (target && volumetrics_.pass()) {
            if (auto applied = apply_volumetrics(encoder, current.second, depth_view, target->second, width, height,
                                                 camera);
                !applied)
                foundation::util::print_line_err("[terrain] volumetrics apply failed: " + applied.error().display());
            else
                current = std::move(*target);
        }
    }
    // Depth of field.
    if (finishing_.dof_settings.enabled) {
        init_dof_pass();
        auto target = next_target("terrain_viewer.snapshot_dof_output", "DoF", "viewer.dof",
                                  "depth-of-field skipped; snapshot rendered fully in focus");
        if (target && finishing_.dof_pass) {
            (void)finishing_.dof_pass->ensure_textures(width, height, color_format);
            if (auto applied = finishing_.dof_pass->apply(encoder, queue_, current.second, depth_view, target->second,
                                                camera.znear, camera.zfar, width, height, color_format,
                                                finishing_.dof_settings);
                !applied)
                foundation::util::print_line_err("[terrain] DoF apply failed: " + applied.error().display());
            current = std::move(*target);
        }
    }
    // Lens.
    if (post::lens_active(finishing_.lens_effects)) {
        init_post_process();
        auto target = next_target("terrain_viewer.snapshot_lens_output", "lens", "viewer.lens",
                                  "lens post-process skipped; snapshot missing distortion/vignette");
        if (target && finishing_.post_process) {
            if (auto applied = finishing_.post_process->apply_from_input(encoder, queue_, current.second, target->second, width,
                                                               height, post::lens_values(finishing_.lens_effects));
                !applied)
                foundation::util::print_line_err("[terrain] lens post-process failed: " + applied.error().display());
            current = std::move(*target);
        }
    }
    // The depth target stays; the current image is the snapshot.
    snapshot_depth_texture_ = std::move(*depth);
    return std::move(current.first);
}

}  // namespace qv::viewer::terrain
