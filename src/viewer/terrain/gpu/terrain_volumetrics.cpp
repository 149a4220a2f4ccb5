// The terrain scene's volumetrics stage (terrain_volumetrics_stage.hpp).
#include "foundation/math/inverse.hpp"
#include "foundation/util/console_lines.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"
#include "viewer/terrain/gpu/terrain_volumetrics_stage.hpp"
#include "viewer/terrain/volumetrics/volumetrics_settings.hpp"

namespace qv::viewer::terrain {

void TerrainVolumetricsStage::apply_settings(const commands::cmd::SetTerrainPbr& config) {
    if (config.volumetrics) settings_ = volumetrics::stored_volumetrics(*config.volumetrics);
    // The pass publishes the real report when it runs with volumes.
    if (!settings_.enabled || settings_.density_volumes.empty())
        ipc_state::update_terrain_volumetrics_report(ipc_state::TerrainVolumetricsReport{});
}

bool TerrainVolumetricsStage::active() const noexcept {
    return settings_.enabled && (settings_.density > 1e-4f || !settings_.density_volumes.empty());
}

void TerrainVolumetricsStage::init_pass(const gpu::Device& device, const gpu::Queue& queue,
                                        WGPUTextureFormat color_format) {
    if (pass_ || pass_refused_) return;
    auto pass = volumetrics::VolumetricsPass::create(device, queue, color_format);
    if (!pass) {
        // Nothing in a later frame would change the device's answer.
        foundation::util::print_line_err("[terrain] failed to initialize volumetrics pass: " + pass.error().display());
        pass_refused_ = true;
        return;
    }
    pass_.emplace(std::move(*pass));
}

Result<void> TerrainVolumetricsStage::apply(const gpu::CommandEncoder& encoder, const gpu::TextureView& color,
                                            const gpu::TextureView& depth, const gpu::TextureView& output,
                                            std::uint32_t width, std::uint32_t height, const camera::FrameCamera& camera,
                                            const ViewerTerrainData& t, std::uint64_t terrain_generation) {
    const foundation::math::Mat4 view_proj = camera.view_projection(width, height);
    const foundation::math::Mat4 inverse = foundation::math::invert_in_double(view_proj).value_or(foundation::math::inverse(view_proj));
    const foundation::math::DVec3& anchor = camera.anchor.origin;
    const foundation::math::Vec3 sun = sun_direction(t.sun_azimuth_deg, t.sun_elevation_deg);

    volumetrics::VolumetricsView view;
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

    const volumetrics::DensityTerrain terrain{t.heights, t.width, t.height, t.min_h, t.z_scale};
    return pass_->apply(encoder, {color, depth, t.heightmap_view, output}, terrain, terrain_generation, view,
                        settings_);
}

}  // namespace qv::viewer::terrain
