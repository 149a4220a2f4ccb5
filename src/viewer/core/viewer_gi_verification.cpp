// The GI stack's two records: the composition's settings and cost, and the
// stack run in four states (no effect, AO, AO and SSGI, all three) whose
// read-backs show whether each effect changed only its share of the light.
#include <algorithm>
#include <array>
#include <span>

#include "gpu/readback/rgb_readback.hpp"
#include "viewer/core/effect_list.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

using render::screen_space::ScreenSpaceEffect;

std::span<const float> floats_of(const std::vector<std::array<float, 3>>& rgb) {
    return {rgb.empty() ? nullptr : rgb.front().data(), rgb.size() * 3};
}

}  // namespace

Result<void> GiManager::write_gi_composition_meta() {
    if (!effects_) return unexpected(Error::render("GI manager not available"));
    capture::GiCompositionInputs in;
    in.ao_listed = effect_listed(*effects_, ScreenSpaceEffect::SSAO);
    in.ssgi_listed = effect_listed(*effects_, ScreenSpaceEffect::SSGI);
    in.ssr_listed = effect_listed(*effects_, ScreenSpaceEffect::SSR);
    in.ssr_flag = viewer_.lighting().ssr_params.enabled;
    in.ao_weight = settings_.ao_weight;
    in.ssgi_weight = settings_.ssgi_weight;
    in.ssr_weight = settings_.ssr_weight;
    if (const auto* r = effects_->ssao()) in.ssao_ms = std::array<float, 3>{r->kernel_ms(), r->blur_ms(), r->temporal_ms()};
    if (const auto* r = effects_->ssgi())
        in.ssgi_ms = std::array<float, 4>{r->trace_ms(), r->shade_ms(), r->temporal_ms(), r->upsample_ms()};
    if (const auto* r = effects_->ssr()) in.ssr_ms = std::array<float, 3>{r->trace_ms(), r->shade_ms(), r->fallback_ms()};
    if (gi_pass_) in.composite_ms = gi_pass_->composite_ms();
    in.hzb_cpu_ms = effects_->hzb_build_ms();
    in.gpu = {gi_timings_.hzb_ms, gi_timings_.ssao_ms, gi_timings_.ssgi_ms, gi_timings_.ssr_ms,
              gi_timings_.composite_ms};
    in.gpu_timing_supported = viewer_.gpu_timing_.has_value() && viewer_.gpu_timing_->timestamps_enabled();
    return capture::write_p5_meta(capture::gi_composition_update(capture::build_gi_composition(in)));
}

Result<void> GiManager::compute_gi_verification_metrics(const capture::GiStackImages& images, std::uint32_t width,
                                                     std::uint32_t height) {
    auto metrics = capture::compute_gi_verification(images, width, height);
    if (!metrics) return unexpected(std::move(metrics).error());
    return capture::write_p5_meta(capture::gi_verification_update(*metrics));
}

Result<void> GiManager::compute_p54_gi_verification() {
    if (!effects_) return unexpected(Error::render("GI manager not available"));
    const bool had_ssao = effect_listed(*effects_, ScreenSpaceEffect::SSAO);
    const bool had_ssgi = effect_listed(*effects_, ScreenSpaceEffect::SSGI);
    const bool had_ssr = effect_listed(*effects_, ScreenSpaceEffect::SSR);
    const GiSettings weights = settings_;
    const bool flag = viewer_.lighting().ssr_params.enabled;
    const std::uint32_t width = std::max<std::uint32_t>(targets_.width(), 1);
    const std::uint32_t height = std::max<std::uint32_t>(targets_.height(), 1);

    const auto run_state = [&](bool ssao, bool ssgi, bool ssr) -> Result<void> {
        QV_TRY(restore_gi_state(ssao, ssgi, ssr));
        viewer_.lighting().ssr_params.enabled = ssr;
        viewer_.lighting_manager_->sync_ssr_params_to_gi();
        return reexecute_gi();
    };
    const auto read = [&](std::string_view label) -> Result<std::vector<std::array<float, 3>>> {
        const Target* target = targets_.find(label);
        if (!target) return unexpected(Error::render(std::string(label) + " unavailable"));
        return gpu::readback::read_texture_rgba16_to_rgb_f32(device(), queue(), target->texture, width, height);
    };

    QV_TRY(run_state(false, false, false));
    auto baseline = read("viewer.gi.output.hdr");
    if (!baseline) return unexpected(std::move(baseline).error());
    auto diffuse = read("viewer.gi.baseline.diffuse.hdr");
    if (!diffuse) return unexpected(std::move(diffuse).error());
    auto specular = read("viewer.gi.baseline.spec.hdr");
    if (!specular) return unexpected(std::move(specular).error());
    QV_TRY(run_state(true, false, false));
    auto ao = read("viewer.gi.output.hdr");
    if (!ao) return unexpected(std::move(ao).error());
    QV_TRY(run_state(true, true, false));
    auto ao_ssgi = read("viewer.gi.output.hdr");
    if (!ao_ssgi) return unexpected(std::move(ao_ssgi).error());
    QV_TRY(run_state(true, true, true));
    auto full = read("viewer.gi.output.hdr");
    if (!full) return unexpected(std::move(full).error());

    QV_TRY(restore_gi_state(had_ssao, had_ssgi, had_ssr));
    settings_.ao_weight = weights.ao_weight;
    settings_.ssgi_weight = weights.ssgi_weight;
    settings_.ssr_weight = weights.ssr_weight;
    viewer_.lighting().ssr_params.enabled = flag;
    viewer_.lighting_manager_->sync_ssr_params_to_gi();
    QV_TRY(reexecute_gi());

    return compute_gi_verification_metrics({floats_of(*baseline), floats_of(*diffuse), floats_of(*specular),
                                            floats_of(*ao), floats_of(*ao_ssgi), floats_of(*full)},
                                           width, height);
}

}  // namespace qv::viewer
