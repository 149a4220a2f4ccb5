#include "viewer/core/ssgi_cornell_capture.hpp"

#include <algorithm>
#include <vector>

#include "viewer/capture/indirect_light_metrics.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/report_sections.hpp"
#include "viewer/capture/ssgi_cornell_image.hpp"
#include "viewer/core/effect_list.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

using screen_space::ScreenSpaceEffect;

// Enough frames for the temporal blend to settle.
constexpr int kAccumulationRuns = 64;
constexpr float kCaptureCompositeIntensity = 0.5f;
// The composite's own intensity, which the capture puts back.
constexpr float kDefaultCompositeIntensity = 1.0f;

bool srgb_surface(WGPUTextureFormat format) noexcept {
    return format == WGPUTextureFormat_RGBA8UnormSrgb || format == WGPUTextureFormat_BGRA8UnormSrgb;
}

Result<void> measure_in_scene(Viewer& viewer, screen_space::ScreenSpaceEffectsManager& effects,
                              const screen_space::SsgiSettings& saved) {
    const std::uint32_t width = std::max<std::uint32_t>(viewer.surface_config().width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(viewer.surface_config().height, 1);
    const bool srgb = srgb_surface(viewer.surface_config().format);
    QV_TRY(viewer.render_geometry_to_gbuffer_once());

    effects.disable_effect(ScreenSpaceEffect::SSGI);
    QV_TRY(viewer.reexecute_gi());
    auto off = viewer.capture_material_rgba8();
    if (!off) return unexpected(std::move(off).error());

    QV_TRY(effects.enable_effect(viewer.device(), ScreenSpaceEffect::SSGI));
    effects.update_ssgi_settings(viewer.queue(), [&saved](screen_space::SsgiSettings& s) { s = saved; });
    effects.ssgi()->invalidate_histories();
    effects.set_ssgi_composite_intensity(viewer.queue(), kCaptureCompositeIntensity);
    for (int i = 0; i < kAccumulationRuns; ++i) QV_TRY(viewer.reexecute_gi());
    auto on = viewer.capture_material_rgba8();
    if (!on) return unexpected(std::move(on).error());

    auto split = capture::combine_ssgi_split_image(*off, *on, width, height);
    if (!split) return unexpected(std::move(split).error());
    auto written = capture::write_ssgi_cornell_image(std::move(*split));
    if (!written) return unexpected(std::move(written).error());

    auto miss = viewer.compute_ssgi_miss_metrics(saved);
    if (!miss) return unexpected(std::move(miss).error());
    const screen_space::SsgiRenderer& ssgi = *effects.ssgi();
    capture::SsgiCornellReport report;
    report.miss_ratio = miss->miss_ratio;
    report.avg_steps = miss->avg_steps;
    report.accumulation_alpha = saved.temporal_alpha;
    report.timings = {ssgi.trace_ms(), ssgi.shade_ms(), ssgi.temporal_ms(), ssgi.upsample_ms()};
    std::tie(report.red_pct, report.green_pct) = capture::wall_bounce(*off, *on, width, height, srgb);
    auto delta_e = viewer.compute_ssgi_delta_e_fallback(saved.step_size);
    if (!delta_e) return unexpected(std::move(delta_e).error());
    report.max_delta_e = *delta_e;
    return capture::write_p5_meta(capture::ssgi_cornell_update(report));
}

}  // namespace

Result<void> capture_p52_ssgi_cornell(Viewer& viewer) {
    QV_TRY(capture::ensure_report_directory());
    auto scene = viewer.setup_p51_cornell_scene();
    if (!scene) return unexpected(std::move(scene).error());
    screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    Result<void> done;
    if (!effects) {
        done = unexpected(Error::render("GI manager not available"));
    } else if (!effects->ssgi()) {
        done = unexpected(Error::render("SSGI settings unavailable"));
    } else {
        const bool was_on = effect_listed(*effects, ScreenSpaceEffect::SSGI);
        const screen_space::SsgiSettings saved = effects->ssgi()->settings();
        done = measure_in_scene(viewer, *effects, saved);
        // The user's indirect light as it was, whatever happened.
        effects->update_ssgi_settings(viewer.queue(), [&saved](screen_space::SsgiSettings& s) { s = saved; });
        effects->set_ssgi_composite_intensity(viewer.queue(), kDefaultCompositeIntensity);
        if (!was_on) effects->disable_effect(ScreenSpaceEffect::SSGI);
    }
    viewer.restore_p51_cornell_scene(std::move(*scene));
    return done;
}

}  // namespace qv::viewer
