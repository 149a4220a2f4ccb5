#include <array>
#include <vector>

#include "viewer/capture/ao_report_sections.hpp"
#include "viewer/capture/ao_split_metric.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/tile_layout.hpp"
#include "viewer/core/ambient_occlusion_captures.hpp"
#include "viewer/core/cornell_scene.hpp"
#include "viewer/core/effect_list.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

using render::screen_space::ScreenSpaceEffect;

constexpr std::string_view kSplitImage = "p5_ssao_cornell.png";

// Everything between putting the box scene in place and taking it out.
Result<void> split_in_scene(Viewer& viewer) {
    QV_TRY(viewer.render_geometry_to_gbuffer_once());
    QV_TRY(capture::ensure_report_directory());
    if (!viewer.effects_manager()) return unexpected(Error::render("GI manager not available"));
    const render::screen_space::SsaoRenderer* ssao = viewer.effects_manager()->ssao();
    viewer.gi().reexecute_ssao_with(ssao ? ssao->settings().technique : 0);
    const render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return unexpected(Error::render("GI manager not available"));

    const std::uint32_t width = effects->gbuffer().width(), height = effects->gbuffer().height();
    const gpu::TextureView& material = effects->gbuffer().material_view();
    auto without = viewer.gi().render_capture_view(material, 0.0f, width, height);
    if (!without) return unexpected(std::move(without).error());
    const bool occluded = effect_listed(*effects, ScreenSpaceEffect::SSAO) && effects->ssao();
    auto with = viewer.gi().render_capture_view(occluded ? effects->ssao()->targets().composited.view : material, 0.0f,
                                           width, height);
    if (!with) return unexpected(std::move(with).error());

    const float delta = capture::highlight_luminance_delta(*without, *with, width, height);
    const std::array<std::vector<std::uint8_t>, 2> halves{std::move(*without), std::move(*with)};
    auto split = capture::compose_tiles(halves, width, height, 2, 1);
    if (!split) return unexpected(std::move(split).error());
    auto written =
        capture::write_fitted_report_image(kSplitImage, std::move(*split), "[P5.1] downscaled Cornell capture");
    if (!written) return unexpected(std::move(written).error());
    print_line_out("[P5] Wrote " + capture::report_path(kSplitImage));
    return capture::write_p5_meta(capture::specular_preservation_update(capture::specular_preservation_text(delta)));
}

}  // namespace

Result<void> capture_p51_cornell_split(Viewer& viewer) {
    auto scene = viewer.setup_p51_cornell_scene();
    if (!scene) return unexpected(std::move(scene).error());
    Result<void> done = split_in_scene(viewer);
    // The user's scene and camera come back whatever happened.
    viewer.restore_p51_cornell_scene(std::move(*scene));
    return done;
}

}  // namespace qv::viewer
