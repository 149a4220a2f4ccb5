// The offscreen snapshot: the screen frame's stages in the same order into
// targets of its own. On the basic path that is the colour and depth
// targets, the uniforms and the main pass; the post-processing chain
// (volumetrics, depth of field, lens, each writing a new current image),
// scatter and vector overlays join at their steps and are skipped until
// they exist. The depth target outlives the call in the scene.
#include "foundation/util/console_lines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

std::optional<resources::TrackedTexture> ViewerTerrainScene::render_to_texture(
    const gpu::CommandEncoder& encoder, WGPUTextureFormat color_format, std::uint32_t width, std::uint32_t height,
    std::uint32_t /*selected_feature_id*/, const FrameCamera& camera) {
    // The last snapshot's depth goes first, whatever follows.
    snapshot_depth_texture_.reset();
    util::print_line_err("[DEBUG render_to_texture ENTRY] " + std::to_string(width) + "x" + std::to_string(height));
    if (!terrain_) {
        util::print_line_err("[DEBUG render_to_texture] No terrain, returning None");
        return std::nullopt;
    }
    // The pipeline draws only into the scene's colour format; another
    // format would record a pass the device refuses.
    if (color_format != color_format_) {
        util::print_line_err("[terrain] snapshot color format differs from the scene's color format");
        return std::nullopt;
    }
    // Fallback texture and the scene's depth target (kept at its size).
    if (auto fallback = ensure_fallback_texture(); !fallback)
        util::print_line_err("[terrain] fallback texture allocation failed: " + fallback.error().display());
    if (!depth_view_) {
        if (auto depth = ensure_depth(width, height); !depth)
            util::print_line_err("[terrain] depth target allocation failed: " + depth.error().display());
    }
    // The snapshot's own targets.
    auto color = create_snapshot_color_target(device_, "terrain_viewer.snapshot_color", color_format, width, height);
    if (!color) {
        util::print_line_err("[terrain] failed to allocate snapshot color target: " + color.error().display());
        return std::nullopt;
    }
    auto depth = resources::tracked_create_texture(
        device_, gpu::texture_2d("terrain_viewer.snapshot_depth", width, height, WGPUTextureFormat_Depth32Float,
                                 static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                               WGPUTextureUsage_TextureBinding)));
    if (!depth) {
        util::print_line_err("[terrain] failed to allocate snapshot depth target: " + depth.error().display());
        return std::nullopt;
    }
    gpu::TextureView depth_view = depth->create_view();
    // PBR and heightfield pipelines: the optional stages' own.
    // Camera with the snapshot's aspect.
    const math::Mat4 view_proj = camera.view_projection(width, height);
    // Shadows (PBR path only), then the uniforms.
    write_frame_uniforms(view_proj, camera);
    // PBR pipeline, shadows and bind group; heightfield dispatch, vector
    // overlay preparation.
    prepare_pbr_frame(encoder, "[snapshot]", color_format, view_proj, camera, width, height);
    // Main pass into the snapshot's colour target.
    record_main_pass(encoder, "terrain_viewer.snapshot_pass", color->second, depth_view);
    // Scatter, vector overlays, volumetrics, depth of field, lens.
    // The depth target stays; the colour target is the image.
    snapshot_depth_texture_ = std::move(*depth);
    return std::move(color->first);
}

}  // namespace qv::viewer::terrain
