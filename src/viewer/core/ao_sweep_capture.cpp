#include <vector>

#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "viewer/capture/ao_sweep_cells.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/report_meta.hpp"
#include "viewer/capture/tile_layout.hpp"
#include "viewer/core/ambient_occlusion_captures.hpp"
#include "viewer/core/effect_list.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

using render::screen_space::ScreenSpaceEffect;

constexpr std::string_view kSweepImage = "p5_ssao_params_grid.png";

// The cell's radius and intensity into the occlusion chain (when made),
// the depth pyramid and the enabled effects run once, and the scene as the
// material view shows it.
Result<std::vector<std::uint8_t>> sweep_cell(Viewer& viewer, render::screen_space::ScreenSpaceEffectsManager& effects,
                                             const capture::AoSweepCell& cell, std::uint32_t width,
                                             std::uint32_t height) {
    if (effects.ssao())
        effects.update_ssao_settings(viewer.queue(), [&cell](render::screen_space::SsaoSettings& s) {
            s.radius = cell.radius;
            s.intensity = cell.intensity;
        });
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(viewer.device(), "p51.sweep.exec");
    // A failed rebuild is logged and recorded there; the cell goes on with
    // the pyramid as it was.
    effects.build_hzb(viewer.device(), encoder, effects.gbuffer().depth_view());
    (void)effects.execute(viewer.device(), encoder);
    auto commands = gpu::finish_commands(viewer.device(), encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(viewer.queue(), {&*commands});

    const bool occluded = effect_listed(effects, ScreenSpaceEffect::SSAO) && effects.ssao();
    return viewer.gi().render_capture_view(
        occluded ? effects.ssao()->targets().composited.view : effects.gbuffer().material_view(), 0.0f, width,
        height);
}

}  // namespace

Result<void> capture_p51_param_sweep(Viewer& viewer) {
    QV_TRY(capture::ensure_report_directory());
    render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return unexpected(Error::render("GI manager not available"));
    const std::uint32_t width = effects->gbuffer().width(), height = effects->gbuffer().height();

    std::vector<std::vector<std::uint8_t>> cells;
    for (const capture::AoSweepCell& cell : capture::ao_sweep_cells()) {
        auto image = sweep_cell(viewer, *effects, cell, width, height);
        if (!image) return unexpected(std::move(image).error());
        cells.push_back(std::move(*image));
    }
    auto grid = capture::compose_tiles(cells, width, height, 3, 3);
    if (!grid) return unexpected(std::move(grid).error());
    auto written =
        capture::write_fitted_report_image(kSweepImage, std::move(*grid), "[P5.1] downscaled Sweep capture");
    if (!written) return unexpected(std::move(written).error());
    print_line_out("[P5] Wrote " + capture::report_path(kSweepImage));
    // No measure of its own: the shader digests and the status refreshed.
    return capture::write_p5_meta([](capture::Json&) {});
}

}  // namespace qv::viewer
