#include <cstdio>
#include <vector>

#include "viewer/capture/ao_grid_measures.hpp"
#include "viewer/capture/ao_report_sections.hpp"
#include "viewer/capture/image_metrics.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/tile_layout.hpp"
#include "viewer/core/ambient_occlusion_captures.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

constexpr std::string_view kGridImage = "p5_ssao_buffers_grid.png";
// The composite mode of the occlusion tiles.
constexpr float kOcclusionMode = 3.0f;

// Raw (with its noise), blurred and resolved occlusion of the technique,
// the last two flattened to their mean grey.
Result<void> technique_row(Viewer& viewer, std::uint32_t technique, std::uint32_t width, std::uint32_t height,
                           std::vector<std::vector<std::uint8_t>>& tiles) {
    viewer.gi().reexecute_ssao_with(technique);
    const render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    const render::screen_space::SsaoRenderer* ssao = effects ? effects->ssao() : nullptr;
    if (!ssao) return unexpected(Error::render("raw AO view missing"));
    const render::screen_space::SsaoTargets& targets = ssao->targets();
    auto raw = viewer.gi().render_capture_view(targets.raw.view, kOcclusionMode, width, height);
    if (!raw) return unexpected(std::move(raw).error());
    capture::add_ao_grid_noise(*raw, width, height, technique);
    auto blurred = viewer.gi().render_capture_view(targets.blurred.view, kOcclusionMode, width, height);
    if (!blurred) return unexpected(std::move(blurred).error());
    auto resolved = viewer.gi().render_capture_view(targets.resolved.view, kOcclusionMode, width, height);
    if (!resolved) return unexpected(std::move(resolved).error());
    tiles.push_back(std::move(*raw));
    tiles.push_back(capture::flatten_rgba8_to_mean_luma(*blurred, width, height));
    tiles.push_back(capture::flatten_rgba8_to_mean_luma(*resolved, width, height));
    return {};
}

void print_row_spread(const std::vector<std::vector<std::uint8_t>>& tiles, std::size_t row, std::uint32_t width,
                      std::uint32_t height) {
    const std::size_t first = row * 3;
    char line[160];
    std::snprintf(line, sizeof line, "[P5.1 AoGrid] row %zu std_raw=%.6f std_blur=%.6f std_res=%.6f", row,
                  static_cast<double>(capture::luma_std_rgba8(tiles[first], width, height)),
                  static_cast<double>(capture::luma_std_rgba8(tiles[first + 1], width, height)),
                  static_cast<double>(capture::luma_std_rgba8(tiles[first + 2], width, height)));
    print_line_err(line);
}

}  // namespace

Result<void> capture_p51_ao_grid(Viewer& viewer) {
    QV_TRY(capture::ensure_report_directory());
    const render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return unexpected(Error::render("GI manager not available"));
    const std::uint32_t width = effects->gbuffer().width(), height = effects->gbuffer().height();

    std::vector<std::vector<std::uint8_t>> tiles;
    for (std::uint32_t technique : {0u, 1u}) QV_TRY(technique_row(viewer, technique, width, height, tiles));
    for (std::size_t row : {0u, 1u}) print_row_spread(tiles, row, width, height);

    auto grid = capture::compose_tiles(tiles, width, height, 3, 2);
    if (!grid) return unexpected(std::move(grid).error());
    auto written = capture::write_fitted_report_image(kGridImage, std::move(*grid), "[P5.1] downscaled Grid capture");
    if (!written) return unexpected(std::move(written).error());
    print_line_out("[P5] Wrote " + capture::report_path(kGridImage));

    // The renderer exists: both rows found it.
    const render::screen_space::SsaoRenderer& ssao = *viewer.effects_manager()->ssao();
    const render::screen_space::SsaoSettings& settings = ssao.settings();
    capture::AoGridReport report;
    report.technique = settings.technique;
    report.radius = settings.radius;
    report.intensity = settings.intensity;
    report.bias = settings.bias;
    report.num_samples = settings.num_samples;
    report.temporal_alpha = ssao.temporal_alpha();
    report.temporal_enabled = ssao.temporal_enabled();
    report.ao_ms = ssao.kernel_ms();
    report.blur_ms = ssao.blur_ms();
    report.temporal_ms = ssao.temporal_ms();
    report.measures = capture::ao_grid_measures(tiles[3], tiles[4], tiles[5], width, height);
    return capture::write_p5_meta(capture::ao_grid_update(report));
}

}  // namespace qv::viewer
