#include "viewer/core/gi_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/ssr_glossy_capture.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/image/png_decode.hpp"
#include "viewer/capture/reflection_metrics.hpp"
#include "viewer/capture/thickness_ablation.hpp"
#include "viewer/capture/tile_layout.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/report_meta.hpp"
#include "viewer/capture/report_sections.hpp"
#include "viewer/core/effect_list.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ssr_report/image_analyses.hpp"
#include "viewer/ssr_report/ssr_meta.hpp"

namespace qv::viewer {

namespace {

using render::screen_space::ScreenSpaceEffect;

constexpr std::string_view kAblationImage = "p5_ssr_thickness_ablation.png";

// The reflection contribution on or off, handed to the effects.
void set_reflections(Viewer& viewer, bool on) {
    viewer.lighting().ssr_params.enabled = on;
    viewer.lighting_manager().sync_ssr_params_to_gi();
}

// A view through the composite path at the capture size, written as a
// report image.
Result<void> image_step(Viewer& viewer, const gpu::TextureView& view, std::string_view name, std::uint32_t width,
                        std::uint32_t height) {
    auto image = viewer.gi().render_capture_view(view, 0.0f, width, height);
    if (!image) return unexpected(std::move(image).error());
    return capture::write_report_image(name, {std::move(*image), width, height});
}

// Both written images read back and analysed band by band.
Result<std::pair<ssr_report::StripeContrast, ssr_report::StripeContrast>> stripe_contrasts(
    std::string_view reference_name, std::string_view reflection_name) {
    const std::string reference_path = capture::report_path(reference_name);
    const std::string reflection_path = capture::report_path(reflection_name);
    auto reference = formats::image::read_png_file(reference_path);
    if (!reference) return unexpected(std::move(reference).error().with_context("load reference image " + reference_path));
    auto reflection = formats::image::read_png_file(reflection_path);
    if (!reflection) return unexpected(std::move(reflection).error().with_context("load SSR image " + reflection_path));
    if (reference->width != reflection->width || reference->height != reflection->height)
        return unexpected(Error::invalid_data("SSR image dimensions " + std::to_string(reflection->width) + "x" +
                                              std::to_string(reflection->height) + " do not match reference " +
                                              std::to_string(reference->width) + "x" +
                                              std::to_string(reference->height)));
    const ssr_scene::SsrScenePreset preset =
        ssr_scene::SsrScenePreset::load_or_default(std::string(ssr_scene::kSsrScenePresetPath));
    const std::vector<float> ref = ssr_report::analyze_single_image_contrast(preset.spheres, reference->pixels,
                                                                             reference->width, reference->height);
    const std::vector<float> ssr = ssr_report::analyze_single_image_contrast(preset.spheres, reflection->pixels,
                                                                             reflection->width, reflection->height);
    if (ref.size() < 9 || ssr.size() < 9)
        return unexpected(Error::invalid_data("stripe contrast requires at least 9 bands (got ref=" +
                                              std::to_string(ref.size()) + ", ssr=" + std::to_string(ssr.size()) +
                                              ")"));
    std::pair<ssr_report::StripeContrast, ssr_report::StripeContrast> out;
    for (std::size_t i = 0; i < 9; ++i) {
        out.first[i] = std::max(ssr[i], 0.0f);
        out.second[i] = std::max(ref[i], 0.0f);
    }
    return out;
}

// The reflection contrast of the SSR image alone, band by band as the
// analysis gives it (missing bands 0), when the two written images cannot be
// compared.
ssr_report::StripeContrast fallback_contrast(const ssr_scene::SsrScenePreset& preset,
                                             std::span<const std::uint8_t> reflection, std::uint32_t width,
                                             std::uint32_t height) {
    const std::vector<float> bands =
        ssr_report::analyze_single_image_contrast(preset.spheres, reflection, width, height);
    ssr_report::StripeContrast row{};
    std::copy_n(bands.begin(), std::min(bands.size(), row.size()), row.begin());
    return row;
}

}  // namespace

Result<void> capture_p53_ssr_glossy(Viewer& viewer) {
    QV_TRY(capture::ensure_report_directory());
    const bool scene_was_loaded = viewer.ssr_scene_applied();
    if (!scene_was_loaded) QV_TRY(viewer.apply_ssr_scene_preset());
    render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return unexpected(Error::render("GI manager not available"));
    // Reflections stay enabled after the capture.
    if (!effect_listed(*effects, ScreenSpaceEffect::SSR))
        QV_TRY(effects->enable_effect(viewer.device(), ScreenSpaceEffect::SSR));
    const std::uint32_t width = std::max<std::uint32_t>(viewer.surface_config().width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(viewer.surface_config().height, 1);
    viewer.lighting_manager().sync_ssr_params_to_gi();
    const bool was_on = viewer.lighting().ssr_params.enabled;
    set_reflections(viewer, false);
    // A scene this capture has just put in place is not in the G-buffer
    // this frame drew: draw it once with the scene's camera.
    if (!scene_was_loaded) QV_TRY(viewer.render_geometry_to_gbuffer_once());

    QV_TRY(viewer.gi().reexecute_gi());
    auto reference = viewer.gi().render_capture_view(effects->gbuffer().material_view(), 0.0f, width, height);
    if (!reference) return unexpected(std::move(reference).error());

    set_reflections(viewer, true);
    // Asks the run to count; the counters come from its read-back.
    render::screen_space::SsrStats counted;
    QV_TRY(viewer.gi().reexecute_gi(&counted));
    auto stats = viewer.gi().collect_ssr_stats();
    if (!stats) return unexpected(std::move(stats).error());

    if (const Target* lit = viewer.targets().find("viewer.lit.output"))
        QV_TRY(image_step(viewer, lit->view, "p5_ssr_glossy_lit.png", width, height));
    if (const render::screen_space::SsrRenderer* ssr = effects->ssr()) {
        QV_TRY(image_step(viewer, ssr->targets().spec.view, "p5_ssr_glossy_spec.png", width, height));
        QV_TRY(image_step(viewer, ssr->targets().final_colour.view, "p5_ssr_glossy_final.png", width, height));
    }
    const gpu::TextureView& reflected = effect_listed(*effects, ScreenSpaceEffect::SSR) && effects->ssr()
                                            ? effects->ssr()->targets().composited.view
                                            : effects->gbuffer().material_view();
    auto reflection = viewer.gi().render_capture_view(reflected, 0.0f, width, height);
    if (!reflection) return unexpected(std::move(reflection).error());
    if (viewer.lighting().ssr_params.enabled != was_on) {
        set_reflections(viewer, was_on);
        QV_TRY(viewer.gi().reexecute_gi());
    }

    for (const auto& [name, image] : {std::pair<std::string_view, const std::vector<std::uint8_t>*>{
                                          "p5_ssr_glossy_spheres.png", &*reflection},
                                      {"p5_ssr_glossy_reference.png", &*reference}}) {
        QV_TRY(capture::write_report_image(name, {*image, width, height}));
        print_line_out("[P5] Wrote " + capture::report_path(name));
    }

    ssr_report::SsrMetaInputs inputs;
    inputs.trace_stats = *stats;
    auto contrasts = stripe_contrasts("p5_ssr_glossy_reference.png", "p5_ssr_glossy_spheres.png");
    if (contrasts) {
        inputs.stripe_contrast = contrasts->first;
        inputs.stripe_contrast_reference = contrasts->second;
    } else {
        print_line_err("[P5.3] analyze_stripe_contrast failed (" + contrasts.error().message() + "); falling back");
        const ssr_scene::SsrScenePreset preset =
            viewer.ssr_scene_preset()
                ? *viewer.ssr_scene_preset()
                : ssr_scene::SsrScenePreset::load_or_default(std::string(ssr_scene::kSsrScenePresetPath));
        inputs.stripe_contrast = fallback_contrast(preset, *reflection, width, height);
    }
    inputs.num_streaks_gt1px = ssr_report::count_edge_streaks(*reference, *reflection, width, height);
    inputs.ref_vs_ssr_mean_abs_diff = capture::mean_abs_byte_difference(*reference, *reflection);
    auto miss = viewer.gi().compute_ssr_miss_metrics(*reflection, *reference, width, height);
    if (!miss) return unexpected(std::move(miss).error());
    inputs.min_rgb_miss = miss->min_rgb_miss;
    inputs.max_delta_e_miss = miss->max_delta_e_miss;

    const auto& params = viewer.lighting().ssr_params;
    const render::screen_space::SsrCounters& counters = stats->counters;
    char line[256];
    // The reflections were on for the measured run, whatever the switch is
    // back to now.
    std::snprintf(line, sizeof line, "[P5.3] SSR params -> enable: true, max_steps: %u, thickness: %.3f",
                  params.max_steps, static_cast<double>(params.thickness));
    print_line_out(line);
    std::snprintf(line, sizeof line, "[P5.3] SSR metrics -> hit_rate %.3f, avg_steps %.2f, diff %.4f",
                  static_cast<double>(capture::hit_rate(counters.hits, counters.rays)),
                  static_cast<double>(capture::average_steps(counters.total_steps, counters.rays)),
                  static_cast<double>(inputs.ref_vs_ssr_mean_abs_diff));
    print_line_out(line);

    ssr_report::BuiltSsrMeta built = ssr_report::build_ssr_meta(inputs);
    print_line_out("[P5.3] SSR status -> " + built.status);
    return capture::write_p5_meta([&](capture::Json& record) { record["ssr"] = built.meta; });
}

Result<void> capture_p53_ssr_thickness_ablation(Viewer& viewer) {
    QV_TRY(capture::ensure_report_directory());
    render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return unexpected(Error::render("GI manager not available"));
    if (!effect_listed(*effects, ScreenSpaceEffect::SSR))
        QV_TRY(effects->enable_effect(viewer.device(), ScreenSpaceEffect::SSR));
    viewer.lighting_manager().sync_ssr_params_to_gi();
    const std::uint32_t width = std::max<std::uint32_t>(viewer.surface_config().width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(viewer.surface_config().height, 1);
    render::screen_space::SsrParams& params = viewer.lighting().ssr_params;
    const bool was_on = params.enabled;
    const float own = params.thickness;
    const capture::AblationThickness thickness = capture::ablation_thickness(own);

    // One GI output a setting, the chain run again before each. A failing
    // step leaves the settings it made.
    auto render_with = [&](bool on, std::optional<float> march) -> Result<std::vector<std::uint8_t>> {
        params.enabled = on;
        if (march) params.thickness = *march;
        viewer.lighting_manager().sync_ssr_params_to_gi();
        QV_TRY(viewer.gi().reexecute_gi());
        return viewer.gi().capture_gi_output_tonemapped_rgba8();
    };
    auto off = render_with(false, std::nullopt);
    if (!off) return unexpected(std::move(off).error());
    // Without any thickness: rendered like the others, not measured.
    if (auto zero = render_with(true, 0.0f); !zero) return unexpected(std::move(zero).error());
    auto thin = render_with(true, capture::marched_thickness(thickness.thin));
    if (!thin) return unexpected(std::move(thin).error());
    auto base = render_with(true, capture::marched_thickness(thickness.baseline));
    if (!base) return unexpected(std::move(base).error());
    params.thickness = capture::marched_thickness(own);
    params.enabled = was_on;
    viewer.lighting_manager().sync_ssr_params_to_gi();
    QV_TRY(viewer.gi().reexecute_gi());

    const std::vector<std::uint8_t> pair[] = {std::move(*thin), std::move(*base)};
    auto side = capture::compose_tiles(pair, width, height, 2, 1);
    if (!side) return unexpected(std::move(side).error());
    QV_TRY(capture::write_report_image(kAblationImage, *side));
    const std::uint32_t streaks_thin = ssr_report::count_edge_streaks(*off, pair[0], width, height);
    const std::uint32_t streaks_base = ssr_report::count_edge_streaks(*off, pair[1], width, height);
    char line[256];
    std::snprintf(line, sizeof line, "[P5] Wrote %s (thickness thin %.3f | baseline %.3f)",
                  capture::report_path(kAblationImage).c_str(), static_cast<double>(thickness.thin),
                  static_cast<double>(thickness.baseline));
    print_line_out(line);
    print_line_out("[P5.3] Edge streak counts -> off: " + std::to_string(streaks_thin) +
                   " | on: " + std::to_string(streaks_base));

    const ssr_scene::SsrScenePreset preset =
        viewer.ssr_scene_preset()
            ? *viewer.ssr_scene_preset()
            : ssr_scene::SsrScenePreset::load_or_default(std::string(ssr_scene::kSsrScenePresetPath));
    const ssr_report::Undershoot undershoot =
        ssr_report::compute_undershoot_metric(preset, *off, pair[1], pair[0], width, height);
    std::snprintf(line, sizeof line, "[P5.3] Thickness undershoot metrics -> before: %.6f, after: %.6f",
                  static_cast<double>(undershoot.before), static_cast<double>(undershoot.after));
    print_line_out(line);
    return capture::write_p5_meta(capture::thickness_ablation_update(undershoot.before, undershoot.after));
}

}  // namespace qv::viewer
