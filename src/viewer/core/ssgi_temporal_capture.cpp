#include "viewer/core/cornell_scene.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/ssgi_temporal_capture.hpp"

#include <algorithm>
#include <utility>

#include "foundation/util/console_lines.hpp"
#include "viewer/capture/indirect_light_metrics.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/report_sections.hpp"
#include "viewer/capture/tile_layout.hpp"
#include "viewer/core/ssgi_capture_session.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

// The filtered indirect light as luminance, for the stability measure.
Result<std::vector<float>> filtered_ssgi_luminance(Viewer& viewer) {
    auto filtered = viewer.gi().read_ssgi_filtered_bytes();
    if (!filtered) return unexpected(std::move(filtered).error());
    return capture::rgba16f_luminance(filtered->bytes);
}

// The comparison image and the similarity, with the chain listed and the
// user's settings in `saved`.
Result<float> measure_temporal_pair(Viewer& viewer, const render::screen_space::SsgiSettings& saved) {
    const std::uint32_t width = std::max<std::uint32_t>(viewer.surface_config().width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(viewer.surface_config().height, 1);
    set_ssgi_capture_composite(viewer, kSsgiCaptureCompositeIntensity);

    // One frame on its own: nothing of earlier frames blended in.
    render::screen_space::SsgiSettings single_frame = saved;
    single_frame.temporal_alpha = 0.0f;
    load_ssgi_capture_settings(viewer, single_frame);
    QV_TRY(viewer.gi().reexecute_gi());
    auto single = viewer.gi().capture_material_rgba8();
    if (!single) return unexpected(std::move(single).error());

    if (!viewer.effects_manager()) return unexpected(Error::render("GI manager not available"));
    load_ssgi_capture_settings(viewer, saved);
    auto samples = accumulate_ssgi_frames([&viewer] { return viewer.gi().reexecute_gi(); },
                                          [&viewer] { return filtered_ssgi_luminance(viewer); });
    if (!samples) return unexpected(std::move(samples).error());
    auto accumulated = viewer.gi().capture_material_rgba8();
    if (!accumulated) return unexpected(std::move(accumulated).error());

    const std::vector<std::uint8_t> tiles[] = {std::move(*single), std::move(*accumulated)};
    auto pair = capture::compose_tiles(tiles, width, height, 2, 1);
    if (!pair) return unexpected(std::move(pair).error());
    auto written = capture::write_fitted_report_image(kSsgiTemporalImageName, std::move(*pair),
                                                      "[P5.2] downscaled SSGI temporal capture");
    if (!written) return unexpected(std::move(written).error());
    foundation::util::print_line_out("[P5] Wrote " + capture::report_path(kSsgiTemporalImageName));

    return capture::accumulation_stability(samples->after_eighth, samples->after_ninth);
}

// Everything between the scene's set-up and its restoration.
Result<void> temporal_capture_in_scene(Viewer& viewer) {
    QV_TRY(viewer.render_geometry_to_gbuffer_once());
    auto session = begin_ssgi_capture(viewer);
    if (!session) return unexpected(std::move(session).error());
    auto ssim = measure_temporal_pair(viewer, session->saved);
    // The user's indirect light as it was, also after a failed step: the
    // single frame ran without temporal blending.
    end_ssgi_capture(viewer, *session, true);
    if (!ssim) return unexpected(std::move(ssim).error());
    return capture::write_p5_meta(capture::ssgi_temporal_update(*ssim));
}

}  // namespace

Result<AccumulationSamples> accumulate_ssgi_frames(const std::function<Result<void>()>& frame,
                                                   const std::function<Result<std::vector<float>>()>& sample) {
    AccumulationSamples samples;
    for (int run = 1; run <= kSsgiAccumulationFrames; ++run) {
        QV_TRY(frame());
        if (run != 8 && run != 9) continue;
        auto taken = sample();
        if (!taken) return unexpected(std::move(taken).error());
        (run == 8 ? samples.after_eighth : samples.after_ninth) = std::move(*taken);
    }
    return samples;
}

Result<void> capture_p52_ssgi_temporal(Viewer& viewer) {
    QV_TRY(capture::ensure_report_directory());
    auto scene = viewer.setup_p51_cornell_scene();
    if (!scene) return unexpected(std::move(scene).error());
    Result<void> done = temporal_capture_in_scene(viewer);
    viewer.restore_p51_cornell_scene(std::move(*scene));
    return done;
}

}  // namespace qv::viewer
