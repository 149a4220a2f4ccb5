#include "viewer/core/gi_manager.hpp"
#include "viewer/core/gi_stack_capture.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "viewer/capture/report_files.hpp"
#include "viewer/capture/tile_layout.hpp"
#include "viewer/core/effect_list.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

using render::screen_space::ScreenSpaceEffect;

constexpr std::string_view kAblationImage = "p5_gi_stack_ablation.png";

struct StackState {
    bool ssao = false;
    bool ssgi = false;
    bool ssr = false;
};

StackState listed_state(const render::screen_space::ScreenSpaceEffectsManager& effects) {
    return {effect_listed(effects, ScreenSpaceEffect::SSAO), effect_listed(effects, ScreenSpaceEffect::SSGI),
            effect_listed(effects, ScreenSpaceEffect::SSR)};
}

Result<std::vector<std::uint8_t>> render_state(Viewer& viewer, const StackState& state) {
    QV_TRY(viewer.gi().restore_gi_state(state.ssao, state.ssgi, state.ssr));
    viewer.lighting().ssr_params.enabled = state.ssr;
    viewer.lighting_manager().sync_ssr_params_to_gi();
    QV_TRY(viewer.gi().reexecute_gi());
    return viewer.gi().capture_gi_output_tonemapped_rgba8();
}

Result<void> ablation_image(Viewer& viewer, std::uint32_t width, std::uint32_t height) {
    std::vector<std::vector<std::uint8_t>> tiles;
    for (const StackState& state : {StackState{false, false, false}, StackState{true, false, false},
                                    StackState{true, true, false}, StackState{true, true, true}}) {
        auto image = render_state(viewer, state);
        if (!image) return unexpected(std::move(image).error());
        tiles.push_back(std::move(*image));
    }
    // Written at full size: the strip is compared tile by tile.
    auto strip = capture::compose_tiles(tiles, width, height, 4, 1);
    if (!strip) return unexpected(std::move(strip).error());
    QV_TRY(capture::write_report_image(kAblationImage, *strip));
    print_line_out("[P5] Wrote " + capture::report_path(kAblationImage));
    return {};
}

}  // namespace

Result<void> capture_p54_gi_stack_ablation(Viewer& viewer) {
    QV_TRY(capture::ensure_report_directory());
    render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return unexpected(Error::render("GI manager not available"));
    const StackState saved = listed_state(*effects);
    const GiSettings weights = viewer.gi().settings();
    const bool flag = viewer.lighting().ssr_params.enabled;
    const std::uint32_t width = std::max<std::uint32_t>(viewer.surface_config().width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(viewer.surface_config().height, 1);

    QV_TRY(ablation_image(viewer, width, height));
    QV_TRY(viewer.gi().write_gi_composition_meta());
    QV_TRY(viewer.gi().restore_gi_state(saved.ssao, saved.ssgi, saved.ssr));
    viewer.gi().settings().ao_weight = weights.ao_weight;
    viewer.gi().settings().ssgi_weight = weights.ssgi_weight;
    viewer.gi().settings().ssr_weight = weights.ssr_weight;
    viewer.lighting().ssr_params.enabled = flag;
    viewer.lighting_manager().sync_ssr_params_to_gi();
    QV_TRY(viewer.gi().reexecute_gi());
    return viewer.gi().compute_p54_gi_verification();
}

}  // namespace qv::viewer
