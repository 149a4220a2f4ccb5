// The terrain scene's volumetrics stage: the pass made on first use, the
// decision whether a frame runs it, and one run over a frame's colour and
// depth with the loaded terrain and the frame's camera. Both frames call it
// at their volumetrics step.
#include "foundation/core/degradation.hpp"
#include "foundation/math/inverse.hpp"
#include "foundation/util/console_lines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

const ViewerVolumetricsConfig* ViewerTerrainScene::volumetrics_settings() const noexcept {
    if (!pbr_ || !pbr_->volumetrics) return nullptr;
    return &*pbr_->volumetrics;
}

bool ViewerTerrainScene::volumetrics_active() const noexcept {
    const ViewerVolumetricsConfig* settings = volumetrics_settings();
    return settings && settings->enabled && (settings->density > 1e-4f || !settings->density_volumes.empty());
}

void ViewerTerrainScene::init_volumetrics_pass() {
    if (volumetrics_pass_ || volumetrics_pass_refused_) return;
    auto pass = VolumetricsPass::create(device_, queue_, color_format_);
    if (!pass) {
        // Nothing in a later frame would change the device's answer.
        util::print_line_err("[terrain] failed to initialize volumetrics pass: " + pass.error().display());
        volumetrics_pass_refused_ = true;
        return;
    }
    volumetrics_pass_.emplace(std::move(*pass));
}

Result<void> ViewerTerrainScene::ensure_volumetrics_input(std::uint32_t width, std::uint32_t height) {
    if (volumetrics_input_ && volumetrics_input_->size().width == width && volumetrics_input_->size().height == height)
        return {};
    auto texture = resources::tracked_create_texture(
        device_, gpu::texture_2d("post_process.intermediate", width, height, color_format_,
                                 static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                               WGPUTextureUsage_TextureBinding)));
    if (!texture) return unexpected(std::move(texture).error());
    volumetrics_input_view_ = texture->create_view();
    volumetrics_input_.emplace(std::move(*texture));
    return {};
}

Result<void> ViewerTerrainScene::apply_volumetrics(const gpu::CommandEncoder& encoder, const gpu::TextureView& color,
                                                   const gpu::TextureView& depth, const gpu::TextureView& output,
                                                   std::uint32_t width, std::uint32_t height,
                                                   const FrameCamera& camera) {
    const ViewerTerrainData& t = *terrain_;
    const math::Mat4 view_proj = camera.view_projection(width, height);
    const math::Mat4 inverse = math::invert_in_double(view_proj).value_or(math::inverse(view_proj));
    const math::DVec3& anchor = camera.anchor.origin;
    const math::Vec3 sun = sun_direction(t.sun_azimuth_deg, t.sun_elevation_deg);

    VolumetricsView view;
    view.inv_view_proj = inverse.m;
    view.camera_position = {static_cast<float>(camera.eye[0] - anchor[0]), static_cast<float>(camera.eye[1] - anchor[1]),
                            static_cast<float>(camera.eye[2] - anchor[2])};
    view.sun_direction = {sun[0], sun[1], sun[2]};
    view.sun_intensity = t.sun_intensity;
    view.far_distance = 10.0f * t.cam_radius;
    view.terrain_params = {static_cast<float>(t.span[0]), t.min_h, t.z_scale, t.max_h - t.min_h};
    view.render_origin_span = {static_cast<float>(t.origin[0] - anchor[0]), static_cast<float>(t.origin[1] - anchor[2]),
                               static_cast<float>(t.span[0]), static_cast<float>(t.span[1])};
    view.output_width = width;
    view.output_height = height;

    const DensityTerrain terrain{t.heights, t.width, t.height, t.min_h, t.z_scale};
    return volumetrics_pass_->apply(encoder, {color, depth, t.heightmap_view, output}, terrain, terrain_generation_,
                                    view, *volumetrics_settings());
}

void ViewerTerrainScene::run_snapshot_volumetrics(const gpu::CommandEncoder& encoder,
                                                  std::pair<resources::TrackedTexture, gpu::TextureView>& current,
                                                  const gpu::TextureView& depth, std::uint32_t width,
                                                  std::uint32_t height, const FrameCamera& camera) {
    init_volumetrics_pass();
    auto output = create_snapshot_color_target(device_, "terrain_viewer.snapshot_vol_output", current.first.format(),
                                               width, height);
    if (!output) {
        util::print_line_err("[terrain] failed to allocate volumetrics target: " + output.error().display());
        record_degradation("allocation_fallback", "viewer.volumetrics",
                           "volumetric lighting skipped; snapshot rendered without volumetrics");
        return;
    }
    if (!volumetrics_pass_) return;
    // A run that fails records nothing into its output, so the image
    // without volumetrics stays the current one rather than an empty target.
    if (auto applied = apply_volumetrics(encoder, current.second, depth, output->second, width, height, camera);
        !applied) {
        util::print_line_err("[terrain] volumetrics apply failed: " + applied.error().display());
        return;
    }
    current = std::move(*output);
}

}  // namespace qv::viewer::terrain
