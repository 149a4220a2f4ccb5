#include "viewer/core/cornell_scene.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/ssgi_cornell_capture.hpp"

#include <algorithm>
#include <vector>

#include "viewer/capture/indirect_light_metrics.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/report_sections.hpp"
#include "viewer/capture/ssgi_cornell_image.hpp"
#include "viewer/core/ssgi_capture_session.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

using render::screen_space::ScreenSpaceEffect;

// Enough frames for the temporal blend to settle.
constexpr int kAccumulationRuns = 64;

bool srgb_surface(WGPUTextureFormat format) noexcept {
    return format == WGPUTextureFormat_RGBA8UnormSrgb || format == WGPUTextureFormat_BGRA8UnormSrgb;
}

// The two pictures and the numbers, with the chain listed and its user
// settings in `saved`; the report record is written by the caller once
// the chain is put back.
Result<capture::SsgiCornellReport> measure_cornell_pair(Viewer& viewer, const render::screen_space::SsgiSettings& saved) {
    const std::uint32_t width = std::max<std::uint32_t>(viewer.surface_config().width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(viewer.surface_config().height, 1);
    const bool srgb = srgb_surface(viewer.surface_config().format);

    QV_TRY(viewer.gi().deactivate_effect(ScreenSpaceEffect::SSGI));
    QV_TRY(viewer.gi().reexecute_gi());
    auto off = viewer.gi().capture_material_rgba8();
    if (!off) return unexpected(std::move(off).error());

    render::screen_space::ScreenSpaceEffectsManager* effects = viewer.effects_manager();
    if (!effects) return unexpected(Error::render("GI manager not available"));
    QV_TRY(effects->enable_effect(viewer.device(), ScreenSpaceEffect::SSGI));
    load_ssgi_capture_settings(viewer, saved);
    set_ssgi_capture_composite(viewer, kSsgiCaptureCompositeIntensity);
    for (int i = 0; i < kAccumulationRuns; ++i) QV_TRY(viewer.gi().reexecute_gi());
    auto on = viewer.gi().capture_material_rgba8();
    if (!on) return unexpected(std::move(on).error());

    auto split = capture::combine_ssgi_split_image(*off, *on, width, height);
    if (!split) return unexpected(std::move(split).error());
    auto written = capture::write_ssgi_cornell_image(std::move(*split));
    if (!written) return unexpected(std::move(written).error());

    auto miss = viewer.gi().compute_ssgi_miss_metrics(saved);
    if (!miss) return unexpected(std::move(miss).error());
    capture::SsgiCornellReport report;
    report.miss_ratio = miss->miss_ratio;
    report.avg_steps = miss->avg_steps;
    report.accumulation_alpha = saved.temporal_alpha;
    effects = viewer.effects_manager();
    if (const render::screen_space::SsgiRenderer* ssgi = effects ? effects->ssgi() : nullptr)
        report.timings = {ssgi->trace_ms(), ssgi->shade_ms(), ssgi->temporal_ms(), ssgi->upsample_ms()};
    std::tie(report.red_pct, report.green_pct) = capture::wall_bounce(*off, *on, width, height, srgb);
    auto delta_e = viewer.gi().compute_ssgi_delta_e_fallback(saved.step_size);
    if (!delta_e) return unexpected(std::move(delta_e).error());
    report.max_delta_e = *delta_e;
    return report;
}

// Everything between the scene's set-up and its restoration.
Result<void> cornell_capture_in_scene(Viewer& viewer) {
    QV_TRY(viewer.render_geometry_to_gbuffer_once());
    auto session = begin_ssgi_capture(viewer);
    if (!session) return unexpected(std::move(session).error());
    auto report = measure_cornell_pair(viewer, session->saved);
    // The user's indirect light as it was, also after a failed step: the
    // fallback measurement leaves the chain without ray steps.
    end_ssgi_capture(viewer, *session, false);
    if (!report) return unexpected(std::move(report).error());
    return capture::write_p5_meta(capture::ssgi_cornell_update(*report));
}

}  // namespace

Result<void> capture_p52_ssgi_cornell(Viewer& viewer) {
    QV_TRY(capture::ensure_report_directory());
    auto scene = viewer.setup_p51_cornell_scene();
    if (!scene) return unexpected(std::move(scene).error());
    Result<void> done = cornell_capture_in_scene(viewer);
    viewer.restore_p51_cornell_scene(std::move(*scene));
    return done;
}

}  // namespace qv::viewer
