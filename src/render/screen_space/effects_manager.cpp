/*
 * Keeps two things apart: the list of enabled effects, which decides whether and in what order a
 * chain is recorded, and the optional renderers, which hold each chain's GPU state. For a frame
 * the owner records build_hzb, calls update_camera and then execute, since the chains read the
 * pyramid and camera those steps supply. Setters write through to a renderer that exists and
 * otherwise do nothing on the GPU; the reflection parameters are stored so that a renderer made
 * later can start with them. A size change takes two steps: prepare_resize makes new targets
 * beside the live ones, and commit_resize swaps them in without an error to return.
 */
#include "render/screen_space/effects_manager.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "foundation/core/degradation.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/screen_space/inverse_resolution.hpp"
#include "render/screen_space/renderer_creation_fault.hpp"
#include "foundation/util/log.hpp"

namespace qv::render::screen_space {

namespace {

// Runs `record` inside the GPU timing scope `name` when timing is on.
template <class Record>
Result<void> timed(const gpu::CommandEncoder& encoder, repro::timing::GpuTimingManager* timing, std::string_view name,
                   Record&& record) {
    // The scope stays empty when timing is null. The result is held until the scope has been
    // ended, so a chain that fails still closes its scope before the error travels up.
    std::optional<repro::timing::TimingScope> scope;
    if (timing) scope = timing->begin_scope(encoder, name);
    Result<void> recorded = record();
    if (scope) timing->end_scope_internal(encoder, *scope);
    return recorded;
}

// The march settings the owner's reflection parameters stand for over a
// width x height viewport.
void apply_ssr_params(SsrSettings& settings, const SsrParams& params, std::uint32_t width,
                      std::uint32_t height) noexcept {
    // Fields not assigned here keep what the caller's settings held, so this can refresh live
    // settings as well as adjust fresh defaults. `enabled` is not carried over because it gates
    // recording in execute and is no march setting.
    settings.max_steps = params.max_steps;
    settings.thickness = params.thickness;
    settings.max_distance = 32.0f;
    settings.intensity = 5.0f;
    settings.inv_resolution = inverse_resolution(width, height);
}

}  // namespace

std::string_view debug_text(ScreenSpaceEffect effect) noexcept {
    switch (effect) {
        case ScreenSpaceEffect::SSAO: return "SSAO";
        case ScreenSpaceEffect::SSGI: return "SSGI";
        case ScreenSpaceEffect::SSR: return "SSR";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer.
    return "SSAO";
}

ScreenSpaceEffectsManager::ScreenSpaceEffectsManager(GBuffer gbuffer, std::optional<HzbPyramid> pyramid)
    : gbuffer_(std::move(gbuffer)), pyramid_(std::move(pyramid)) {}

// A G-buffer failure ends creation, while a pyramid failure is dropped. The pyramid is attempted
// only here: prepare_resize makes pyramid targets just for a manager that has one, so a manager
// that starts without it stays without it.
Result<ScreenSpaceEffectsManager> ScreenSpaceEffectsManager::create(const gpu::Device& device, std::uint32_t width,
                                                                    std::uint32_t height) {
    auto gbuffer = GBuffer::create(device, effects_gbuffer_config(width, height));
    if (!gbuffer) return unexpected(std::move(gbuffer).error());
    // Without a pyramid the manager still works: AO is skipped and GI
    // traces against the G-buffer depth.
    std::optional<HzbPyramid> pyramid;
    if (auto made = HzbPyramid::new_with_copy_entry(device, width, height, kHzbCopyEntry)) pyramid.emplace(std::move(*made));
    return ScreenSpaceEffectsManager(std::move(*gbuffer), std::move(pyramid));
}

Result<void> ScreenSpaceEffectsManager::enable_effect(const gpu::Device& device, ScreenSpaceEffect effect) {
    // Listing comes before creation. After a failed creation a second call finds the effect
    // listed, skips the push and tries to make the renderer again, with its place in the order
    // unchanged.
    if (std::find(enabled_.begin(), enabled_.end(), effect) == enabled_.end()) enabled_.push_back(effect);
    switch (effect) {
        case ScreenSpaceEffect::SSAO: {
            if (ssao_) return {};
            // Tested after the early return above, so enabling an effect whose renderer exists
            // never reaches the injected fault.
            if (take_ssao_renderer_creation_fault())
                return unexpected(Error::device("SSAO renderer creation failed (injected)"));
            auto made = SsaoRenderer::create(device, gbuffer_->width(), gbuffer_->height());
            if (!made) return unexpected(std::move(made).error());
            ssao_.emplace(std::move(*made));
            return {};
        }
        case ScreenSpaceEffect::SSGI: {
            if (ssgi_) return {};
            // prepare_resize passes the same material format, so targets made for a new size match
            // the ones made here.
            auto made = SsgiRenderer::create(device, gbuffer_->width(), gbuffer_->height(),
                                             gbuffer_->config().material_format);
            if (!made) return unexpected(std::move(made).error());
            ssgi_.emplace(std::move(*made));
            return {};
        }
        case ScreenSpaceEffect::SSR: {
            if (ssr_) return {};
            if (take_ssr_renderer_creation_fault())
                return unexpected(Error::device("SSR renderer creation failed (injected)"));
            // Parameters the owner opened the chain with before it was made
            // are the ones it starts with.
            SsrSettings settings = default_ssr_settings(gbuffer_->width(), gbuffer_->height());
            // With `enabled` false the defaults stand, even if other parameters were stored; a
            // later set_ssr_params overwrites them in the live settings.
            if (ssr_params_.enabled) apply_ssr_params(settings, ssr_params_, gbuffer_->width(), gbuffer_->height());
            auto made = SsrRenderer::create(device, gbuffer_->width(), gbuffer_->height(), settings);
            if (!made) return unexpected(std::move(made).error());
            ssr_.emplace(std::move(*made));
            return {};
        }
    }
    return {};
}

// Order is not remembered. With SSAO, SSGI, SSR listed, disabling SSAO and enabling it again gives
// SSGI, SSR, SSAO, so its chain then records last.
void ScreenSpaceEffectsManager::disable_effect(ScreenSpaceEffect effect) {
    enabled_.erase(std::remove(enabled_.begin(), enabled_.end(), effect), enabled_.end());
}

Result<void> ScreenSpaceEffectsManager::execute(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                                SsrStats* stats, repro::timing::GpuTimingManager* timing) {
    for (const ScreenSpaceEffect effect : enabled_) {
        // A default result counts as success, so an effect that matches no branch below (no
        // renderer, no pyramid for AO, reflections switched off) is passed over and the loop goes
        // on.
        Result<void> recorded;
        if (effect == ScreenSpaceEffect::SSAO && ssao_ && pyramid_) {
            // The view is a local captured by reference; that holds because timed runs the lambda
            // before it returns.
            const gpu::TextureView pyramid_view = pyramid_->texture_view();
            recorded = timed(encoder, timing, "p5.ssao",
                             [&] { return ssao_->execute(device, encoder, *gbuffer_, pyramid_view); });
        } else if (effect == ScreenSpaceEffect::SSGI && ssgi_) {
            // Without a pyramid the G-buffer's linear depth stands in.
            const gpu::TextureView depth_input = pyramid_ ? pyramid_->texture_view() : gbuffer_->depth_view();
            recorded = timed(encoder, timing, "p5.ssgi",
                             [&] { return ssgi_->execute(device, encoder, *gbuffer_, depth_input); });
        } else if (effect == ScreenSpaceEffect::SSR && ssr_ && ssr_params_.enabled) {
            // `stats` goes to this chain alone, so when the reflections are passed over the
            // caller's record is not touched by this call.
            recorded = timed(encoder, timing, "p5.ssr",
                             [&] { return ssr_->execute(device, encoder, *gbuffer_, stats); });
        }
        QV_TRY(std::move(recorded));
    }
    return {};
}

Result<void> ScreenSpaceEffectsManager::execute_and_submit(const gpu::Device& device, const gpu::Queue& queue,
                                                           std::string_view encoder_label) {
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, encoder_label);
    // Runs with the default null statistics and timing. An error returns before the encoder is
    // finished, so the chains recorded into it up to then are dropped with it.
    QV_TRY(execute(device, encoder));
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(queue, {&*commands});
    return {};
}

void ScreenSpaceEffectsManager::build_hzb(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                          const gpu::TextureView& depth_view) {
    // Leaves hzb_build_ms_ as it was, which is 0 for a manager that never had a pyramid.
    if (!pyramid_) return;
    const auto start = std::chrono::steady_clock::now();
    // The false says that depth is not reversed, which fits linear view depth growing with
    // distance. The error is logged and counted here and not returned, so the owner's frame
    // continues.
    if (auto built = pyramid_->build(device, encoder, depth_view, false); !built) {
        foundation::util::log::record(foundation::util::log::Level::Error, "ssr.hzb",
                    [&] { return "HZB pyramid rebuild failed: " + built.error().message(); });
        record_degradation("allocation_fallback", "ssr.hzb", "HZB pyramid not rebuilt; SSR may sample stale occlusion");
    }
    // CPU time spent recording the build, not GPU time for running it. It is also updated after a
    // failed build.
    hzb_build_ms_ = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void ScreenSpaceEffectsManager::update_camera(const gpu::Queue& queue, const CameraParams& camera) {
    // Must be worked out before last_camera_ is overwritten in the next statement, or the
    // comparison would always find them equal. The first call counts as a change.
    const bool changed = !last_camera_ || *last_camera_ != camera;
    last_camera_ = camera;
    // Tests the renderer and not the enabled list, so a disabled chain keeps receiving cameras and
    // is current when it is enabled again. A renderer made after this call gets its camera at the
    // next one.
    if (ssgi_) ssgi_->write_camera(queue, camera);
    if (ssr_) ssr_->write_camera(queue, camera);
    if (!ssao_) return;
    ssao_->write_camera(queue, camera);
    SsaoSettings& settings = ssao_->settings();
    settings.inv_resolution = inverse_resolution(ssao_->width(), ssao_->height());
    // Half the height in pixels times the vertical scale of the projection (element 5, on the
    // diagonal, so row or column order does not matter). It converts a size over depth into
    // pixels: height 1080 and a scale of 1.5 give 0.5 * 1080 * 1.5 = 810, so a length of 1 at
    // depth 10 covers 81 pixels.
    settings.proj_scale = 0.5f * static_cast<float>(ssao_->height()) * camera.proj_matrix[1 * 4 + 1];
    ssao_->write_settings(queue);
    if (changed) ssao_->invalidate_history();
}

void ScreenSpaceEffectsManager::set_gi_seed(const gpu::Queue& queue, std::uint32_t seed) {
    if (ssgi_) ssgi_->set_seed(queue, seed);
    if (!ssao_) return;
    // The AO seed lives in two places, the settings sent to the GPU and the renderer itself, and
    // both must be set. The history restarts on each call, even for an unchanged seed, so results
    // accumulated before the call do not mix with the new sequence.
    ssao_->settings().frame_index = seed;
    ssao_->set_seed(seed);
    ssao_->write_settings(queue);
    ssao_->invalidate_history();
}

void ScreenSpaceEffectsManager::update_ssao_settings(const gpu::Queue& queue,
                                                     const std::function<void(SsaoSettings&)>& change) {
    if (!ssao_) return;
    // Copied by value first, because `change` edits the live settings in place and the old
    // technique would be lost. Other changes keep the accumulated history.
    const std::uint32_t technique = ssao_->settings().technique;
    change(ssao_->settings());
    ssao_->write_settings(queue);
    if (ssao_->settings().technique != technique) ssao_->invalidate_history();
}

void ScreenSpaceEffectsManager::set_ssao_bias(const gpu::Queue& queue, float bias) {
    update_ssao_settings(queue, [bias](SsaoSettings& settings) { set_ssao_bias_value(settings, bias); });
}

void ScreenSpaceEffectsManager::update_ssgi_settings(const gpu::Queue& queue,
                                                     const std::function<void(SsgiSettings&)>& change) {
    if (!ssgi_) return;
    change(ssgi_->settings());
    ssgi_->write_settings(queue);
}

void ScreenSpaceEffectsManager::set_ssgi_composite_intensity(const gpu::Queue& queue, float intensity) {
    if (ssgi_) ssgi_->set_composite_intensity(queue, intensity);
}

Result<void> ScreenSpaceEffectsManager::set_ssgi_half_res_with_queue(const gpu::Device& device,
                                                                      const gpu::Queue& queue, bool half) {
    // Without a renderer this reports success and the choice is not stored, so it has to be made
    // again once GI is enabled. set_ssgi_env and set_ssr_env treat their cube the same way.
    if (!ssgi_) return {};
    return ssgi_->set_half_resolution(device, queue, half);
}

Result<void> ScreenSpaceEffectsManager::set_ssgi_env(const gpu::Device& device, const gpu::Texture& cube) {
    if (!ssgi_) return {};
    return ssgi_->set_environment(device, cube);
}

Result<void> ScreenSpaceEffectsManager::set_ssr_env(const gpu::Device& device, const gpu::Texture& cube) {
    if (!ssr_) return {};
    std::fputs("[SSR] Updating environment texture\n", stdout);
    // Flushed at once so that the line appears even when standard output is buffered.
    std::fflush(stdout);
    return ssr_->set_environment(device, cube);
}

void ScreenSpaceEffectsManager::set_ssr_params(const gpu::Queue& queue, const SsrParams& params) {
    // Stored before the renderer test, so that enable_effect can find the parameters when it makes
    // the chain later.
    ssr_params_ = params;
    if (!ssr_) return;
    // Done for a switched-off chain too, so that its march settings are current when it is
    // switched on again.
    apply_ssr_params(ssr_->settings(), params, gbuffer_->width(), gbuffer_->height());
    ssr_->write_settings(queue);
}

Result<PreparedScreenSpaceTargets> ScreenSpaceEffectsManager::prepare_resize(const gpu::Device& device,
                                                                             std::uint32_t width,
                                                                             std::uint32_t height) const {
    // A copy of the live configuration, so the formats carry over and only the size differs.
    GBufferConfig config = gbuffer_->config();
    config.width = width;
    config.height = height;
    // Everything made so far is released with the error.
    auto gbuffer = GBuffer::create(device, config);
    if (!gbuffer) return unexpected(std::move(gbuffer).error());
    std::optional<PreparedHzbTargets> pyramid;
    // Targets are made just for what exists now. An empty optional tells commit_resize that there
    // is nothing to install for that part.
    if (pyramid_) {
        auto made = HzbPyramid::create_targets(device, width, height);
        if (!made) return unexpected(std::move(made).error());
        pyramid.emplace(std::move(*made));
    }
    std::optional<SsaoTargets> ssao;
    if (ssao_) {
        auto made = SsaoRenderer::create_viewport_textures(device, width, height);
        if (!made) return unexpected(std::move(made).error());
        ssao.emplace(std::move(*made));
    }
    std::optional<SsgiTargets> ssgi;
    if (ssgi_) {
        // The resolution mode is read at this moment; switching it between prepare and commit
        // would leave these targets made for the former mode.
        auto made = SsgiRenderer::create_viewport_textures(device, width, height, config.material_format,
                                                           ssgi_->half_resolution());
        if (!made) return unexpected(std::move(made).error());
        ssgi.emplace(std::move(*made));
    }
    std::optional<SsrTargets> ssr;
    if (ssr_) {
        auto made = SsrRenderer::create_viewport_textures(device, width, height);
        if (!made) return unexpected(std::move(made).error());
        ssr.emplace(std::move(*made));
    }
    return PreparedScreenSpaceTargets{std::move(*gbuffer), std::move(pyramid), std::move(ssao), std::move(ssgi),
                                      std::move(ssr),      width,              height};
}

// Takes the set by value and moves each part out. Both sides are tested because a renderer enabled
// after prepare_resize has no prepared targets and keeps its old size, so no effect should be
// enabled between the two calls.
void ScreenSpaceEffectsManager::commit_resize(const gpu::Queue& queue, PreparedScreenSpaceTargets prepared) {
    gbuffer_.emplace(std::move(prepared.gbuffer));
    if (pyramid_ && prepared.pyramid) pyramid_->install_targets(std::move(*prepared.pyramid));
    if (ssao_ && prepared.ssao) ssao_->install_targets(queue, std::move(*prepared.ssao), prepared.width, prepared.height);
    const std::uint32_t width = prepared.width, height = prepared.height;
    if (ssgi_ && prepared.ssgi) ssgi_->install_targets(queue, std::move(*prepared.ssgi), width, height);
    if (ssr_ && prepared.ssr) ssr_->install_targets(queue, std::move(*prepared.ssr), width, height);
    // The last measurement belonged to the pyramid of the former size.
    hzb_build_ms_ = 0.0f;
}

void ScreenSpaceEffectsManager::invalidate_histories() noexcept {
    if (ssao_) ssao_->invalidate_history();
    if (ssgi_) ssgi_->invalidate_histories();
    if (ssr_) ssr_->invalidate_history();
}

}  // namespace qv::render::screen_space
