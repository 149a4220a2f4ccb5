// The GI stack of the verification captures, outside the frame: the mesh
// once into the G-buffer, the effects and the baseline lighting again, the
// composition and debug passes, the AO re-run under another technique, the
// effect list put back, and the two composited read-backs.
#include <algorithm>
#include <string>

#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "viewer/core/effect_list.hpp"
#include "viewer/core/geometry_manager.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

using render::screen_space::ScreenSpaceEffect;

Result<void> submit_encoder(const gpu::Device& device, const gpu::Queue& queue, const gpu::CommandEncoder& encoder) {
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(queue, {&*commands});
    return {};
}

}  // namespace

Result<void> GiManager::record_gi_baseline(const gpu::CommandEncoder& encoder) {
    if (!viewer_.lighting_manager_->env_view()) return unexpected(Error::render("IBL env view unavailable"));
    if (!viewer_.lighting_manager_->env_sampler()) return unexpected(Error::render("IBL sampler unavailable"));
    const Target* lit = targets_.find("viewer.lit.output");
    const Target* hdr = targets_.find("viewer.gi.baseline.hdr");
    const Target* diffuse = targets_.find("viewer.gi.baseline.diffuse.hdr");
    const Target* specular = targets_.find("viewer.gi.baseline.spec.hdr");
    if (!lit || !hdr || !diffuse || !specular) return unexpected(Error::render("GI baseline targets unavailable"));
    const std::uint32_t width = targets_.width(), height = targets_.height();
    viewer_.lighting_manager_->run_lit_pass(encoder, "viewer.lit.baseline");
    QV_TRY(record_gi_baseline_copy(device(), encoder, *gi_baseline_, lit->view, hdr->view, width, height));
    const render::screen_space::GBuffer& g = effects_->gbuffer();
    return record_gi_baseline_split(device(), encoder, *gi_baseline_, lit->view, g.normal_view(), g.material_view(),
                                    diffuse->view, specular->view, width, height);
}

Result<void> GiManager::reexecute_gi(render::screen_space::SsrStats* stats) {
    const Target* depth = targets_.find("viewer.gbuf.z");
    if (!depth) return unexpected(Error::render("Depth view unavailable"));
    if (!effects_) return {};
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "p5.gi.reexec");

    // Every re-execution is a new frame of the indirect light.
    if (effects_->ssgi()) effects_->update_ssgi_settings(queue(), [](render::screen_space::SsgiSettings& s) { ++s.frame_index; });

    auto& gpu_timing = viewer_.gpu_timing_;
    repro::timing::GpuTimingManager* timing =
        gpu_timing && (gpu_timing->timestamps_enabled() || gpu_timing->pipeline_stats_enabled()) ? &*gpu_timing
                                                                                               : nullptr;
    // The GI chain compares the pyramid with linear view depths.
    {
        std::optional<repro::timing::TimingScope> scope;
        if (timing) scope = timing->begin_scope(encoder, "p5.hzb");
        effects_->build_hzb(device(), encoder, effects_->gbuffer().depth_view());
        if (scope) timing->end_scope_internal(encoder, *scope);
    }
    QV_TRY(effects_->execute(device(), encoder, stats, timing));
    QV_TRY(record_gi_baseline(encoder));

    const std::uint32_t width = targets_.width(), height = targets_.height();
    if (!gi_pass_) {
        auto made = GiPass::create(device(), width, height);
        if (!made) return unexpected(std::move(made).error());
        gi_pass_.emplace(std::move(*made));
    }

    GiCompositeParams params;
    params.ao_enable = effect_listed(*effects_, ScreenSpaceEffect::SSAO) ? 1 : 0;
    params.ssgi_enable = effect_listed(*effects_, ScreenSpaceEffect::SSGI) ? 1 : 0;
    params.ssr_enable = effect_listed(*effects_, ScreenSpaceEffect::SSR) && effects_->ssr_params().enabled ? 1 : 0;
    params.ao_weight = settings_.ao_weight;
    params.ssgi_weight = settings_.ssgi_weight;
    params.ssr_weight = settings_.ssr_weight;
    params.energy_cap = 1.05f;
    gi_pass_->write_params(queue(), params);

    const render::screen_space::GBuffer& g = effects_->gbuffer();
    const Target* lit = targets_.find("viewer.lit.output");
    const Target* output = targets_.find("viewer.gi.output.hdr");
    const Target* debug = targets_.find("viewer.gi.debug");
    if (!output || !debug) return unexpected(Error::render("GI output targets unavailable"));
    // Stand-ins for effects without a renderer: the pass then has them
    // disabled or reads nothing that counts.
    const gpu::TextureView& ao = effects_->ssao() ? effects_->ssao()->targets().resolved.view : g.material_view();
    const gpu::TextureView* ssgi = &g.material_view();
    if (const auto* r = effects_->ssgi())
        ssgi = r->half_resolution() ? &r->targets().upscaled.view : &r->targets().working.filtered.view;
    const gpu::TextureView& ssr = effects_->ssr() ? effects_->ssr()->targets().final_colour.view : lit->view;
    const GiCompositeViews views{targets_.find("viewer.gi.baseline.hdr")->view,
                                 targets_.find("viewer.gi.baseline.diffuse.hdr")->view,
                                 targets_.find("viewer.gi.baseline.spec.hdr")->view,
                                 ao,
                                 *ssgi,
                                 ssr,
                                 g.normal_view(),
                                 g.material_view(),
                                 output->view};
    QV_TRY(gi_pass_->record_composite(device(), encoder, views, timing));
    QV_TRY(gi_pass_->record_debug(device(), encoder, ao, *ssgi, ssr, debug->view));

    if (!timing) return submit_encoder(device(), queue(), encoder);
    auto submitted = timing->submit(std::move(encoder));
    if (!submitted) {
        print_line_err("[P5.6] GPU timing readback failed: " + submitted.error().full_text());
        return {};
    }
    auto results = timing->read_submitted(true);
    if (!results)
        print_line_err("[P5.6] GPU timing readback failed: " + results.error().full_text());
    else
        store_gi_timings(gi_timings_, *results);
    return {};
}

Result<void> Viewer::render_geometry_to_gbuffer_once() {
    const Target* depth = targets_.find("viewer.gbuf.z");
    if (!mesh_manager_->mesh().vertex_buffer || !geometry_manager_->pipelines() || !geometry_manager_->pipelines()->geometry || !effects_ || !depth) return {};
    const std::uint32_t width = targets_.width(), height = targets_.height();
    GeometryPasses::upload_geometry_camera(*this, frame_view_matrix(), object_model_matrix(), frame_projection(width, height, false));
    if (!mesh_manager_->bind_group()) {
        if (auto built = GeometryPasses::ensure_geom_bind_group(*this); !built)
            print_line_err("[viewer] failed to build geometry bind group for P5.1: " + built.error().display());
    }
    GeometryPasses::ensure_geometry_bind_group_fallback(*this);
    if (!mesh_manager_->bind_group()) return unexpected(Error::render("geometry bind group unavailable"));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "p51.cornell.geom.encoder");
    GeometryPasses::record_geometry_pass(*this, encoder, "viewer.geom.p51", depth->view);
    return submit_encoder(device(), queue(), encoder);
}

Result<void> Viewer::clear_gbuffer_once() {
    const Target* depth = targets_.find("viewer.gbuf.z");
    if (!effects_ || !depth) return {};
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "viewer.gbuf.clear.encoder");
    GeometryPasses::record_geometry_pass(*this, encoder, "viewer.gbuf.clear", depth->view);
    return submit_encoder(device(), queue(), encoder);
}

void GiManager::reexecute_ssao_with(std::uint32_t technique) {
    if (!effects_) return;
    const bool made_before = effects_->ssao() != nullptr;
    if (!effect_listed(*effects_, ScreenSpaceEffect::SSAO)) (void)effects_->enable_effect(device(), ScreenSpaceEffect::SSAO);
    // A chain made just now has not seen the camera the G-buffer was drawn
    // with; without it the kernel has no projection and occludes nothing.
    // The same camera again keeps every other chain's history.
    if (!made_before && effects_->ssao() && effects_->last_camera())
        effects_->update_camera(queue(), *effects_->last_camera());
    // A changed technique restarts the history there.
    if (effects_->ssao())
        effects_->update_ssao_settings(queue(), [technique](render::screen_space::SsaoSettings& s) { s.technique = technique; });
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "p51.ssao.reexec");
    effects_->build_hzb(device(), encoder, effects_->gbuffer().depth_view());
    (void)effects_->execute(device(), encoder);
    (void)submit_encoder(device(), queue(), encoder);
}

Result<void> GiManager::restore_gi_state(bool ssao, bool ssgi, bool ssr) {
    if (!effects_) return unexpected(Error::render("GI manager not available"));
    const std::pair<ScreenSpaceEffect, bool> wanted[] = {
        {ScreenSpaceEffect::SSAO, ssao}, {ScreenSpaceEffect::SSGI, ssgi}, {ScreenSpaceEffect::SSR, ssr}};
    for (const auto& [effect, on] : wanted) {
        if (on)
            QV_TRY(effects_->enable_effect(device(), effect));
        else
            effects_->disable_effect(effect);
    }
    return {};
}

Result<std::vector<std::uint8_t>> GiManager::capture_gi_output_tonemapped_rgba8() {
    if (!effects_) return unexpected(Error::render("GI manager not available"));
    const Target* output = targets_.find("viewer.gi.output.hdr");
    if (!output) return unexpected(Error::render("GI output unavailable"));
    return render_capture_view(output->view, 0.0f, std::max<std::uint32_t>(targets_.width(), 1),
                               std::max<std::uint32_t>(targets_.height(), 1));
}

Result<std::vector<std::uint8_t>> GiManager::capture_material_rgba8() {
    if (!effects_) return unexpected(Error::render("GI manager not available"));
    // The composited material of the last effect in the chain's order that
    // runs.
    const gpu::TextureView* colour = &effects_->gbuffer().material_view();
    if (effect_listed(*effects_, ScreenSpaceEffect::SSR) && effects_->ssr())
        colour = &effects_->ssr()->targets().composited.view;
    else if (effect_listed(*effects_, ScreenSpaceEffect::SSGI) && effects_->ssgi())
        colour = &effects_->ssgi()->targets().composited.view;
    else if (effect_listed(*effects_, ScreenSpaceEffect::SSAO) && effects_->ssao())
        colour = &effects_->ssao()->targets().composited.view;
    return render_capture_view(*colour, 0.0f, targets_.width(), targets_.height());
}

}  // namespace qv::viewer
