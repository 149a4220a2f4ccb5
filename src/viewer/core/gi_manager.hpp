// The viewer's GI stack: the settings of the GI commands and whether the
// material view shows the AO-composited colour, which result the GI view
// shows, the baseline pipelines, the composition pass (made by the first
// re-execution) with its timings, and the verification captures' entry
// points, which run the stack outside the frame over the viewer's G-buffer,
// lighting and composite.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/screen_space/effects_manager.hpp"
#include "viewer/capture/gi_verification.hpp"
#include "viewer/capture/indirect_light_metrics.hpp"
#include "viewer/capture/reflection_metrics.hpp"
#include "viewer/commands/gi_viz_mode.hpp"
#include "viewer/core/gi_baseline_pipelines.hpp"
#include "viewer/core/gi_pass.hpp"
#include "viewer/core/gi_settings.hpp"

#include <array>

namespace qv::viewer {

class Viewer;
struct ViewportTargets;

// The indirect light's filtered texture read back: RGBA half floats, tight
// rows, at the chain's working size.
struct SsgiFilteredImage {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class GiManager {
public:
    // Over the viewer's effects manager and window-sized targets, which
    // live as long as the viewer.
    GiManager(Viewer& viewer, std::optional<render::screen_space::ScreenSpaceEffectsManager>& effects,
              ViewportTargets& targets)
        : viewer_(viewer), effects_(effects), targets_(targets) {}
    GiManager(const GiManager&) = delete;
    GiManager& operator=(const GiManager&) = delete;

    GiSettings& settings() { return settings_; }
    const GiSettings& settings() const { return settings_; }
    // Material view shows the AO-composited colour (set by the AO commands).
    void set_ssao_composite(bool on) { ssao_composite_ = on; }
    bool ssao_composite() const { return ssao_composite_; }
    // Which result the GI view shows.
    void set_viz_mode(commands::GiVizMode mode) { gi_viz_mode_ = mode; }
    commands::GiVizMode viz_mode() const { return gi_viz_mode_; }
    // The GI baseline copy and split (always made).
    const GiBaselinePipelines& baseline_pipelines() const { return *gi_baseline_; }
    std::optional<GiBaselinePipelines>& baseline_slot() { return gi_baseline_; }
    const std::optional<GiPass>& pass() const { return gi_pass_; }
    std::optional<GiPass>& pass_slot() { return gi_pass_; }
    const GiTimings& timings() const { return gi_timings_; }

    // The colour source through the viewer's composite (over its sky, its
    // G-buffer depth and its fog) offscreen at width x height in the surface
    // format, read back as RGBA8 with alpha 255. Fails with "comp pipeline"
    // or "comp bgl" when the composite is missing, "GI manager not
    // available" without the G-buffer, else with the render's error. `mode`
    // is the capture's composite mode (0 or 3); this composite picks its
    // colour source on the CPU, so both render the source as it is.
    Result<std::vector<std::uint8_t>> render_capture_view(const gpu::TextureView& colour, float mode,
                                                          std::uint32_t width, std::uint32_t height);
    // Unlists every entry of the effect, the others keeping their order; its
    // renderer stays allocated. "GI manager not available" without one.
    Result<void> deactivate_effect(render::screen_space::ScreenSpaceEffect effect);

    // The GI stack of the verification captures, run outside the frame.
    // reexecute_gi: the depth pyramid, the enabled effects (with the
    // reflection statistics request when given), the baseline lighting and
    // its diffuse and specular shares, then the composition into
    // "viewer.gi.output.hdr" and the debug packing into "viewer.gi.debug",
    // in one submission (GPU timing when the device has it). "Depth view
    // unavailable" without a depth target; nothing is done without the
    // effects manager.
    Result<void> reexecute_gi(render::screen_space::SsrStats* stats = nullptr);
    // Ambient occlusion re-run with that technique (enabled first); a new
    // technique restarts its history. Errors are dropped.
    void reexecute_ssao_with(std::uint32_t technique);
    // Each effect on or off, in the order AO, indirect light, reflections;
    // the first enabling that fails is the error.
    Result<void> restore_gi_state(bool ssao, bool ssgi, bool ssr);
    // The GI output, or the composited material of the last active effect,
    // through the composite at the viewport size as RGBA8.
    Result<std::vector<std::uint8_t>> capture_gi_output_tonemapped_rgba8();
    Result<std::vector<std::uint8_t>> capture_material_rgba8();
    // The G-buffer pictures, the depth pyramid mosaic and the pass file in
    // "reports/p5", and the G-buffer record merged into its report.
    Result<void> dump_gbuffer_artifacts();
    // The miss metrics of a reflection capture: over the pixels whose rays
    // missed (hit mask below 0.5), the smallest filtered reflection channel
    // and the largest colour difference of the two images (both 0 without
    // the reflection renderer). The textures are read at width x height.
    Result<capture::MissMetrics> compute_ssr_miss_metrics(std::span<const std::uint8_t> reflection,
                                                          std::span<const std::uint8_t> reference,
                                                          std::uint32_t width, std::uint32_t height);
    // The reflection statistics of the last counted run: the counters its
    // renderer copied for read-back, when they have not been taken yet
    // (zero otherwise), and the renderer's trace timings; all zero without
    // the renderer. A read-back that fails is "collect SSR stats", caused by
    // what went wrong; the counters then stay pending.
    Result<render::screen_space::SsrStats> collect_ssr_stats();
    // The indirect light's misses and steps per hit of its hit texture under
    // the settings' march; "GI manager not available" or "SSGI dimensions
    // unavailable" without the chain.
    Result<capture::SsgiMissMetrics> compute_ssgi_miss_metrics(const render::screen_space::SsgiSettings& settings);
    // The chain switched to its fallback only (no ray steps, the step size,
    // no temporal blend), run twice, and the largest colour difference of
    // the two filtered results; the caller puts the settings back.
    Result<float> compute_ssgi_delta_e_fallback(float step_size);
    Result<SsgiFilteredImage> read_ssgi_filtered_bytes();
    // The GI stack's records (gi_verification.hpp) merged into the report:
    // the composition record of the current settings, and the stack run
    // with no effect, AO, AO and SSGI, and all three, then put back as it
    // was, its six read-backs measured.
    Result<void> write_gi_composition_meta();
    Result<void> compute_p54_gi_verification();
    Result<void> compute_gi_verification_metrics(const capture::GiStackImages& images, std::uint32_t width,
                                                 std::uint32_t height);

    // The baseline pipelines go before the device does.
    void release_baseline() { gi_baseline_.reset(); }

    // Test builds only (defined under QUARVEX_VIEWER_TEST_HOOKS). Declared in
    // every build: the class reads the same in every unit, whether or not it
    // was compiled with the hooks.
    // The inputs the GI re-execution checks first: the depth target, the
    // environment view, the environment sampler (for its checks only).
    void drop_gi_input_for_test(std::string_view input);
    // The capture render of a width x height Rgba8UnormSrgb source filled
    // with one colour.
    Result<std::vector<std::uint8_t>> render_capture_view_of_colour_for_test(const std::array<std::uint8_t, 4>& colour,
                                                                            float mode, std::uint32_t width,
                                                                            std::uint32_t height);
    // The next read of the reflection counters asks for a range past the
    // read-back buffer, which the device refuses: a mapping that fails.
    void fail_next_ssr_stats_map_for_test() { fail_ssr_stats_map_ = true; }

private:
    // The baseline lighting into the GI baseline targets (lit pass, copy,
    // split); "IBL env view unavailable" or "IBL sampler unavailable"
    // without the environment.
    Result<void> record_gi_baseline(const gpu::CommandEncoder& encoder);
    const gpu::Device& device() const;
    const gpu::Queue& queue() const;

    Viewer& viewer_;
    std::optional<render::screen_space::ScreenSpaceEffectsManager>& effects_;
    ViewportTargets& targets_;
    GiSettings settings_;
    bool ssao_composite_ = false;
    commands::GiVizMode gi_viz_mode_ = commands::GiVizMode::None;
    std::optional<GiBaselinePipelines> gi_baseline_;
    std::optional<GiPass> gi_pass_;
    GiTimings gi_timings_;
    // Set only through the test builds' hook.
    bool fail_ssr_stats_map_ = false;
};

}  // namespace qv::viewer
