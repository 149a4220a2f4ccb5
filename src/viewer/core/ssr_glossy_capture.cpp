#include "viewer/core/ssr_glossy_capture.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "formats/image/png_decode.hpp"
#include "gpu/webgpu/sync.hpp"
#include "viewer/capture/reflection_metrics.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/report_meta.hpp"
#include "viewer/capture/report_sections.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ssr_report/image_analyses.hpp"
#include "viewer/ssr_report/ssr_meta.hpp"

namespace qv::viewer {

namespace {

using screen_space::ScreenSpaceEffect;

// The reflection contribution on or off, handed to the effects.
void set_reflections(Viewer& viewer, bool on) {
    viewer.lighting().ssr_params.enabled = on;
    viewer.sync_ssr_params_to_gi();
}

// A view through the composite path at the capture size, written as a
// report image.
Result<void> image_step(Viewer& viewer, const gpu::TextureView& view, std::string_view name, std::uint32_t width,
                        std::uint32_t height) {
    auto image = viewer.render_capture_view(view, 0.0f, width, height);
    if (!image) return unexpected(std::move(image).error());
    return capture::write_report_image(name, {std::move(*image), width, height});
}

// The trace counters the last counted run copied for read-back.
Result<screen_space::SsrCounters> read_counters(const Viewer& viewer) {
    const screen_space::SsrRenderer* ssr = viewer.effects_manager()->ssr();
    auto bytes = gpu::map_read(viewer.device(), ssr->counters_readback(), 0, sizeof(screen_space::SsrCounters));
    if (!bytes) return unexpected(std::move(bytes).error().with_context("collect SSR stats"));
    if (bytes->size() < sizeof(screen_space::SsrCounters))
        return unexpected(Error::readback("SSR stats buffer size was smaller than expected"));
    screen_space::SsrCounters counters;
    std::memcpy(&counters, bytes->data(), sizeof counters);
    return counters;
}

// Both written images read back and analysed band by band.
Result<std::pair<ssr_report::StripeContrast, ssr_report::StripeContrast>> stripe_contrasts(
    const ssr_scene::SsrScenePreset& preset, std::string_view reference_name, std::string_view reflection_name) {
    const std::string reference_path = capture::report_path(reference_name);
    const std::string reflection_path = capture::report_path(reflection_name);
    auto reference = image::read_png_file(reference_path);
    if (!reference) return unexpected(std::move(reference).error().with_context("load reference image " + reference_path));
    auto reflection = image::read_png_file(reflection_path);
    if (!reflection) return unexpected(std::move(reflection).error().with_context("load SSR image " + reflection_path));
    if (reference->width != reflection->width || reference->height != reflection->height)
        return unexpected(Error::invalid_data("SSR image dimensions " + std::to_string(reflection->width) + "x" +
                                              std::to_string(reflection->height) + " do not match reference " +
                                              std::to_string(reference->width) + "x" +
                                              std::to_string(reference->height)));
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

}  // namespace

Result<void> capture_p53_ssr_glossy(Viewer& viewer) {
    QV_TRY(capture::ensure_report_directory());
    if (!viewer.ssr_scene_applied()) QV_TRY(viewer.apply_ssr_scene_preset());
    screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return unexpected(Error::render("GI manager not available"));
    const auto& listed = effects->enabled_effects();
    if (std::find(listed.begin(), listed.end(), ScreenSpaceEffect::SSR) == listed.end())
        QV_TRY(effects->enable_effect(viewer.device(), ScreenSpaceEffect::SSR));
    const std::uint32_t width = std::max<std::uint32_t>(viewer.surface_config().width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(viewer.surface_config().height, 1);
    const bool was_on = viewer.lighting().ssr_params.enabled;
    // The scene may have been put in place by this capture, after this
    // frame drew the G-buffer: draw it once more with the scene's camera.
    QV_TRY(viewer.render_geometry_to_gbuffer_once());

    set_reflections(viewer, false);
    QV_TRY(viewer.reexecute_gi());
    auto reference = viewer.capture_gi_output_tonemapped_rgba8();
    if (!reference) return unexpected(std::move(reference).error());

    set_reflections(viewer, true);
    screen_space::SsrStats stats;
    QV_TRY(viewer.reexecute_gi(&stats));
    std::optional<ssr_report::SsrTraceStats> trace;
    if (effects->ssr()) {
        auto counters = read_counters(viewer);
        if (!counters) return unexpected(std::move(counters).error());
        stats.counters = *counters;
        trace = stats;
    }

    if (const Target* lit = viewer.targets().find("viewer.lit.output"))
        QV_TRY(image_step(viewer, lit->view, "p5_ssr_glossy_lit.png", width, height));
    if (const screen_space::SsrRenderer* ssr = effects->ssr()) {
        QV_TRY(image_step(viewer, ssr->targets().spec.view, "p5_ssr_glossy_spec.png", width, height));
        QV_TRY(image_step(viewer, ssr->targets().final_colour.view, "p5_ssr_glossy_final.png", width, height));
    }
    auto reflection = viewer.capture_gi_output_tonemapped_rgba8();
    if (!reflection) return unexpected(std::move(reflection).error());
    if (!was_on) {
        set_reflections(viewer, was_on);
        QV_TRY(viewer.reexecute_gi());
    }

    for (const auto& [name, image] : {std::pair<std::string_view, const std::vector<std::uint8_t>*>{
                                          "p5_ssr_glossy_spheres.png", &*reflection},
                                      {"p5_ssr_glossy_reference.png", &*reference}}) {
        QV_TRY(capture::write_report_image(name, {*image, width, height}));
        print_line_out("[P5] Wrote " + capture::report_path(name));
    }

    ssr_report::SsrMetaInputs inputs;
    inputs.trace_stats = trace;
    const ssr_scene::SsrScenePreset preset =
        ssr_scene::SsrScenePreset::load_or_default(std::string(ssr_scene::kSsrScenePresetPath));
    auto contrasts = stripe_contrasts(preset, "p5_ssr_glossy_reference.png", "p5_ssr_glossy_spheres.png");
    if (contrasts) {
        inputs.stripe_contrast = contrasts->first;
        inputs.stripe_contrast_reference = contrasts->second;
    } else {
        print_line_err("[P5.3] analyze_stripe_contrast failed (" + contrasts.error().full_text() + "); falling back");
        const ssr_scene::SsrScenePreset& fallback = viewer.ssr_scene_preset() ? *viewer.ssr_scene_preset() : preset;
        const std::vector<float> only =
            ssr_report::analyze_single_image_contrast(fallback.spheres, *reflection, width, height);
        if (only.size() >= 9) {
            ssr_report::StripeContrast row{};
            for (std::size_t i = 0; i < 9; ++i) row[i] = std::max(only[i], 0.0f);
            inputs.stripe_contrast = row;
        }
    }
    inputs.num_streaks_gt1px = ssr_report::count_edge_streaks(*reflection, *reference, width, height);
    inputs.ref_vs_ssr_mean_abs_diff = capture::mean_abs_byte_difference(*reflection, *reference);
    auto miss = viewer.compute_ssr_miss_metrics(*reflection, *reference, width, height);
    if (!miss) return unexpected(std::move(miss).error());
    inputs.min_rgb_miss = miss->min_rgb_miss;
    inputs.max_delta_e_miss = miss->max_delta_e_miss;

    const auto& params = viewer.lighting().ssr_params;
    char line[256];
    std::snprintf(line, sizeof line, "[P5.3] SSR params -> enable: %s, max_steps: %u, thickness: %.3f",
                  params.enabled ? "true" : "false", params.max_steps, static_cast<double>(params.thickness));
    print_line_out(line);
    std::snprintf(line, sizeof line, "[P5.3] SSR metrics -> hit_rate %.3f, avg_steps %.2f, diff %.4f",
                  static_cast<double>(capture::hit_rate(stats.counters.hits, stats.counters.rays)),
                  static_cast<double>(capture::average_steps(stats.counters.total_steps, stats.counters.rays)),
                  static_cast<double>(inputs.ref_vs_ssr_mean_abs_diff));
    print_line_out(line);

    ssr_report::BuiltSsrMeta built = ssr_report::build_ssr_meta(inputs);
    print_line_out("[P5.3] SSR status -> " + built.status);
    return capture::write_p5_meta([&](capture::Json& record) { record["ssr"] = built.meta; });
}

Result<void> capture_p53_ssr_thickness_ablation(Viewer& viewer) {
    screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return unexpected(Error::render("GI manager not available"));
    const auto& listed = effects->enabled_effects();
    if (std::find(listed.begin(), listed.end(), ScreenSpaceEffect::SSR) == listed.end())
        QV_TRY(effects->enable_effect(viewer.device(), ScreenSpaceEffect::SSR));
    QV_TRY(capture::ensure_report_directory());
    const std::uint32_t width = std::max<std::uint32_t>(viewer.surface_config().width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(viewer.surface_config().height, 1);
    screen_space::SsrParams& params = viewer.lighting().ssr_params;
    const bool was_on = params.enabled;
    const float own = params.thickness;
    const float baseline = own > 0.0f ? own : 0.08f;
    const float thin = std::max(0.15f * baseline, 0.005f);

    // One GI output per setting, the chain run again before each.
    auto render_with = [&](bool on, float thickness) -> Result<std::vector<std::uint8_t>> {
        params.enabled = on;
        params.thickness = std::min(thickness, 1.0f);
        viewer.sync_ssr_params_to_gi();
        QV_TRY(viewer.reexecute_gi());
        return viewer.capture_gi_output_tonemapped_rgba8();
    };
    auto off = render_with(false, own);
    auto zero = off ? render_with(true, 0.0f) : Result<std::vector<std::uint8_t>>(unexpected(off.error()));
    auto thin_image = zero ? render_with(true, thin) : Result<std::vector<std::uint8_t>>(unexpected(zero.error()));
    auto base_image =
        thin_image ? render_with(true, baseline) : Result<std::vector<std::uint8_t>>(unexpected(thin_image.error()));
    // The viewer's own settings back, whatever happened.
    params.enabled = was_on;
    params.thickness = std::min(own, 1.0f);
    viewer.sync_ssr_params_to_gi();
    QV_TRY(viewer.reexecute_gi());
    if (!base_image) return unexpected(std::move(base_image).error());

    capture::ReportImage side{std::vector<std::uint8_t>(std::size_t{width} * 2 * height * 4, 0), width * 2, height};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t row = std::size_t{width} * 4;
        std::memcpy(&side.pixels[y * row * 2], thin_image->data() + y * row, row);
        std::memcpy(&side.pixels[y * row * 2 + row], base_image->data() + y * row, row);
    }
    QV_TRY(capture::write_report_image("p5_ssr_thickness_ablation.png", side));
    char line[256];
    std::snprintf(line, sizeof line, "[P5] Wrote %s (thickness thin %.3f | baseline %.3f)",
                  capture::report_path("p5_ssr_thickness_ablation.png").c_str(), static_cast<double>(thin),
                  static_cast<double>(baseline));
    print_line_out(line);

    // Streaks against the march without thickness: with reflections off,
    // and with the viewer's thickness.
    const std::uint32_t streaks_off = ssr_report::count_edge_streaks(*off, *zero, width, height);
    const std::uint32_t streaks_on = ssr_report::count_edge_streaks(*base_image, *zero, width, height);
    print_line_out("[P5.3] Edge streak counts -> off: " + std::to_string(streaks_off) +
                   " | on: " + std::to_string(streaks_on));

    const ssr_scene::SsrScenePreset preset =
        ssr_scene::SsrScenePreset::load_or_default(std::string(ssr_scene::kSsrScenePresetPath));
    const ssr_report::Undershoot undershoot =
        ssr_report::compute_undershoot_metric(preset, *off, *base_image, *thin_image, width, height);
    std::snprintf(line, sizeof line, "[P5.3] Thickness undershoot metrics -> before: %.6f, after: %.6f",
                  static_cast<double>(undershoot.before), static_cast<double>(undershoot.after));
    print_line_out(line);
    return capture::write_p5_meta(capture::thickness_ablation_update(undershoot.before, undershoot.after));
}

}  // namespace qv::viewer
