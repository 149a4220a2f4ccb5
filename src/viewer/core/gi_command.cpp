// The screen-space GI commands the dispatcher applies in place: switching
// the effects, their settings (clamped on the way in), the mix weights, and
// the queries and status lines that read them back. Without the effects
// manager, or before an effect's renderer was first made, a setter changes
// only the viewer's own copy of the value, or nothing; nothing is refused.
#include <variant>

#include "foundation/util/float_bounds.hpp"
#include "foundation/util/number_text.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer::gi_command {

namespace {

using render::screen_space::ScreenSpaceEffect;
using render::screen_space::ScreenSpaceEffectsManager;
using render::screen_space::SsaoSettings;
using render::screen_space::SsgiSettings;

constexpr std::string_view kNoManager = " = <unavailable: GI manager not initialized>";

std::string fixed6(float v) { return foundation::util::fixed_number(v, 6); }
const char* on_off(bool on) { return on ? "on" : "off"; }
float unit(float v) { return limited(v, 0.0f, 1.0f); }

std::string ssr_line(const render::screen_space::SsrParams& p) {
    return std::string("[SSR] enable=") + (p.enabled ? "true" : "false") + ", max_steps=" +
           std::to_string(p.max_steps) + ", thickness=" + foundation::util::fixed_number(p.thickness, 3);
}

void toggle(Viewer& viewer, const commands::cmd::GiToggle& c) {
    std::optional<ScreenSpaceEffect> effect;
    if (c.effect == "ssr") effect = ScreenSpaceEffect::SSR;
    else if (c.effect == "ssao") effect = ScreenSpaceEffect::SSAO;
    else if (c.effect == "ssgi") effect = ScreenSpaceEffect::SSGI;
    if (!effect) return;
    render::screen_space::SsrParams& ssr = viewer.lighting().ssr_params;
    if (*effect == ScreenSpaceEffect::SSR) {
        ssr.enabled = c.on;
        print_line_out(ssr_line(ssr));
    }
    if (ScreenSpaceEffectsManager* gi = viewer.effects_manager()) {
        const std::string name(render::screen_space::debug_text(*effect));
        if (c.on) {
            if (auto enabled = gi->enable_effect(viewer.device(), *effect); !enabled)
                print_line_err("Failed to enable " + name + ": " + enabled.error().message());
            else
                print_line_out("Enabled " + name);
        } else {
            gi->disable_effect(*effect);
            print_line_out("Disabled " + name);
        }
    }
    if (*effect == ScreenSpaceEffect::SSR) viewer.lighting_manager().sync_ssr_params_to_gi();
}

void set_ssao(Viewer& viewer, const std::function<void(SsaoSettings&)>& change) {
    if (ScreenSpaceEffectsManager* gi = viewer.effects_manager()) gi->update_ssao_settings(viewer.queue(), change);
}

void set_ssgi(Viewer& viewer, const std::function<void(SsgiSettings&)>& change) {
    if (ScreenSpaceEffectsManager* gi = viewer.effects_manager()) gi->update_ssgi_settings(viewer.queue(), change);
}

render::screen_space::SsaoRenderer* ssao_of(Viewer& viewer) {
    ScreenSpaceEffectsManager* gi = viewer.effects_manager();
    return gi ? gi->ssao() : nullptr;
}

// The composite reads its multiplier from the renderer's own block.
void write_composite_mul(Viewer& viewer) {
    if (auto* ssao = ssao_of(viewer)) ssao->set_ao_multiplier(viewer.queue(), viewer.gi().settings().ssao_composite_mul);
}

std::uint32_t directions_to_samples(std::uint32_t directions) {
    if (directions >= (1u << 30)) return 0xFFFFFFFFu;
    const std::uint32_t samples = directions * 4;
    return samples < 8 ? 8 : samples;
}

bool apply_setting(Viewer& viewer, const commands::ViewerCmd& command) {
    GiSettings& s = viewer.gi().settings();
    render::screen_space::SsrParams& ssr = viewer.lighting().ssr_params;
    if (const auto* c = std::get_if<commands::cmd::GiToggle>(&command)) {
        toggle(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetGiSeed>(&command)) {
        s.seed = c->seed;
        ScreenSpaceEffectsManager* gi = viewer.effects_manager();
        if (!gi) {
            print_line_err("GI manager not available");
        } else {
            gi->set_gi_seed(viewer.queue(), c->seed);
            print_line_out("GI seed set to " + std::to_string(c->seed));
        }
    } else if (std::holds_alternative<commands::cmd::DumpGbuffer>(command)) {
        s.dump_gbuffer_requested = true;
    } else if (const auto* c = std::get_if<commands::cmd::SetSsrMaxSteps>(&command)) {
        ssr.max_steps = c->value < 1 ? 1 : (c->value > 512 ? 512 : c->value);
        print_line_out("[SSR] max steps set to " + std::to_string(ssr.max_steps));
        if (viewer.effects_manager()) viewer.lighting_manager().sync_ssr_params_to_gi();
    } else if (const auto* c = std::get_if<commands::cmd::SetSsrThickness>(&command)) {
        ssr.thickness = unit(c->value);
        print_line_out("[SSR] thickness set to " + foundation::util::fixed_number(ssr.thickness, 3));
        if (viewer.effects_manager()) viewer.lighting_manager().sync_ssr_params_to_gi();
    } else if (const auto* c = std::get_if<commands::cmd::SetSsaoRadius>(&command)) {
        set_ssao(viewer, [v = foundation::util::at_least(c->value, 0.0f)](SsaoSettings& a) { a.radius = v; });
    } else if (const auto* c = std::get_if<commands::cmd::SetSsaoIntensity>(&command)) {
        s.ssao_composite_mul = foundation::util::at_least(c->value, 0.0f);
        set_ssao(viewer, [v = s.ssao_composite_mul](SsaoSettings& a) { a.intensity = v; });
        write_composite_mul(viewer);
    } else if (const auto* c = std::get_if<commands::cmd::SetSsaoBias>(&command)) {
        if (ssao_of(viewer)) viewer.effects_manager()->set_ssao_bias(viewer.queue(), foundation::util::at_least(c->value, 0.0f));
    } else if (const auto* c = std::get_if<commands::cmd::SetSsaoSamples>(&command)) {
        set_ssao(viewer, [v = c->value == 0 ? 1u : c->value](SsaoSettings& a) { a.num_samples = v; });
    } else if (const auto* c = std::get_if<commands::cmd::SetSsaoDirections>(&command)) {
        set_ssao(viewer, [v = directions_to_samples(c->value)](SsaoSettings& a) { a.num_samples = v; });
    } else if (const auto* c = std::get_if<commands::cmd::SetSsaoTechnique>(&command)) {
        const auto technique = c->value == 0 ? render::screen_space::AoTechnique::Ssao : render::screen_space::AoTechnique::Gtao;
        set_ssao(viewer, [t = static_cast<std::uint32_t>(technique)](SsaoSettings& a) { a.technique = t; });
    } else if (const auto* c = std::get_if<commands::cmd::SetSsaoTemporalEnabled>(&command)) {
        if (auto* ssao = ssao_of(viewer)) ssao->set_temporal_enabled(c->value);
    } else if (const auto* c = std::get_if<commands::cmd::SetAoBlur>(&command)) {
        s.ssao_blur = c->value;
        if (auto* ssao = ssao_of(viewer)) ssao->set_blur_enabled(c->value);
    } else if (const auto* c = std::get_if<commands::cmd::SetSsaoTemporalAlpha>(&command)) {
        if (auto* ssao = ssao_of(viewer)) ssao->set_temporal_alpha(viewer.queue(), unit(c->value));
    } else if (const auto* c = std::get_if<commands::cmd::SetAoTemporalAlpha>(&command)) {
        if (auto* ssao = ssao_of(viewer)) ssao->set_temporal_alpha(viewer.queue(), unit(c->value));
    } else if (const auto* c = std::get_if<commands::cmd::SetSsaoCompositeMul>(&command)) {
        s.ssao_composite_mul = foundation::util::at_least(c->value, 0.0f);
        write_composite_mul(viewer);
    } else if (const auto* c = std::get_if<commands::cmd::SetSsaoComposite>(&command)) {
        viewer.gi().set_ssao_composite(c->value);
    } else if (const auto* c = std::get_if<commands::cmd::SetSsgiSteps>(&command)) {
        set_ssgi(viewer, [v = c->value](SsgiSettings& g) { g.num_steps = v; });
    } else if (const auto* c = std::get_if<commands::cmd::SetSsgiRadius>(&command)) {
        set_ssgi(viewer, [v = foundation::util::at_least(c->value, 0.0f)](SsgiSettings& g) { g.radius = v; });
    } else if (const auto* c = std::get_if<commands::cmd::SetSsgiTemporalAlpha>(&command)) {
        set_ssgi(viewer, [v = unit(c->value)](SsgiSettings& g) { g.temporal_alpha = v; });
    } else if (const auto* c = std::get_if<commands::cmd::SetSsgiTemporalEnabled>(&command)) {
        set_ssgi(viewer, [v = c->value](SsgiSettings& g) { g.temporal_enabled = v ? 1u : 0u; });
        ScreenSpaceEffectsManager* gi = viewer.effects_manager();
        // Reseeding with the same seed restarts the histories the way a
        // new seed does.
        if (gi && gi->ssgi()) gi->ssgi()->set_seed(viewer.queue(), gi->ssgi()->seed());
    } else if (const auto* c = std::get_if<commands::cmd::SetSsgiEdges>(&command)) {
        set_ssgi(viewer, [v = c->value](SsgiSettings& g) { g.use_edge_aware = v ? 1u : 0u; });
    } else if (const auto* c = std::get_if<commands::cmd::SetSsgiUpsampleSigmaDepth>(&command)) {
        set_ssgi(viewer, [v = foundation::util::at_least(c->value, 0.0001f)](SsgiSettings& g) { g.upsample_depth_sigma = v; });
    } else if (const auto* c = std::get_if<commands::cmd::SetSsgiUpsampleSigmaNormal>(&command)) {
        set_ssgi(viewer, [v = foundation::util::at_least(c->value, 0.0001f)](SsgiSettings& g) { g.upsample_normal_sigma = v; });
    } else if (const auto* c = std::get_if<commands::cmd::SetSsgiHalf>(&command)) {
        if (ScreenSpaceEffectsManager* gi = viewer.effects_manager())
            (void)gi->set_ssgi_half_res_with_queue(viewer.device(), viewer.queue(), c->value);
    } else if (const auto* c = std::get_if<commands::cmd::SetGiAoWeight>(&command)) {
        s.ao_weight = c->value;
    } else if (const auto* c = std::get_if<commands::cmd::SetGiSsgiWeight>(&command)) {
        s.ssgi_weight = c->value;
    } else if (const auto* c = std::get_if<commands::cmd::SetGiSsrWeight>(&command)) {
        s.ssr_weight = c->value;
    } else {
        return false;
    }
    return true;
}

// The line of an SSAO query: the renderer's values, or the defaults
// before it was made.
std::optional<std::string> ssao_query(const Viewer& viewer, const commands::ViewerCmd& command) {
    const ScreenSpaceEffectsManager* gi = viewer.effects_manager();
    const render::screen_space::SsaoRenderer* ssao = gi ? gi->ssao() : nullptr;
    const SsaoSettings a = ssao ? ssao->settings() : SsaoSettings{};
    const GiSettings& s = viewer.gi().settings();
    auto line = [&](std::string_view key, const std::string& value) {
        return std::string(key) + (gi ? " = " + value : std::string(kNoManager));
    };
    if (std::holds_alternative<commands::cmd::QuerySsaoRadius>(command)) return line("ssao-radius", fixed6(a.radius));
    if (std::holds_alternative<commands::cmd::QuerySsaoIntensity>(command)) return line("ssao-intensity", fixed6(a.intensity));
    if (std::holds_alternative<commands::cmd::QuerySsaoBias>(command)) return line("ssao-bias", fixed6(a.bias));
    if (std::holds_alternative<commands::cmd::QuerySsaoSamples>(command))
        return line("ssao-samples", std::to_string(a.num_samples));
    if (std::holds_alternative<commands::cmd::QuerySsaoDirections>(command)) {
        const std::uint32_t d = ssao ? (a.num_samples / 4 < 1 ? 1 : a.num_samples / 4) : 4;
        return line("ssao-directions", std::to_string(d));
    }
    if (std::holds_alternative<commands::cmd::QuerySsaoTemporalAlpha>(command))
        return line("ssao-temporal-alpha", fixed6(ssao ? ssao->temporal_alpha() : 0.0f));
    if (std::holds_alternative<commands::cmd::QuerySsaoTemporalEnabled>(command))
        return line("ssao-temporal", on_off(ssao && ssao->temporal_enabled()));
    if (std::holds_alternative<commands::cmd::QuerySsaoBlur>(command)) return line("ssao-blur", on_off(s.ssao_blur));
    if (std::holds_alternative<commands::cmd::QuerySsaoComposite>(command))
        return line("ssao-composite", on_off(viewer.gi().ssao_composite()));
    if (std::holds_alternative<commands::cmd::QuerySsaoMul>(command)) return line("ssao-mul", fixed6(s.ssao_composite_mul));
    if (std::holds_alternative<commands::cmd::QuerySsaoTechnique>(command))
        return line("ssao-technique",
                    a.technique == static_cast<std::uint32_t>(render::screen_space::AoTechnique::Gtao) ? "gtao" : "ssao");
    return std::nullopt;
}

std::optional<std::string> ssgi_query(const Viewer& viewer, const commands::ViewerCmd& command) {
    const ScreenSpaceEffectsManager* gi = viewer.effects_manager();
    const render::screen_space::SsgiRenderer* ssgi = gi ? gi->ssgi() : nullptr;
    const SsgiSettings g = ssgi ? ssgi->settings() : SsgiSettings{};
    auto line = [&](std::string_view key, const std::string& value) {
        if (!gi) return std::string(key) + std::string(kNoManager);
        if (!ssgi) return std::string(key) + " = <unavailable>";
        return std::string(key) + " = " + value;
    };
    if (std::holds_alternative<commands::cmd::QuerySsgiSteps>(command)) return line("ssgi-steps", std::to_string(g.num_steps));
    if (std::holds_alternative<commands::cmd::QuerySsgiRadius>(command)) return line("ssgi-radius", fixed6(g.radius));
    if (std::holds_alternative<commands::cmd::QuerySsgiHalf>(command))
        return line("ssgi-half", on_off(ssgi && ssgi->half_resolution()));
    if (std::holds_alternative<commands::cmd::QuerySsgiTemporalAlpha>(command))
        return line("ssgi-temporal-alpha", fixed6(g.temporal_alpha));
    if (std::holds_alternative<commands::cmd::QuerySsgiTemporalEnabled>(command))
        return line("ssgi-temporal", on_off(g.temporal_enabled != 0));
    if (std::holds_alternative<commands::cmd::QuerySsgiEdges>(command)) return line("ssgi-edges", on_off(g.use_edge_aware != 0));
    if (std::holds_alternative<commands::cmd::QuerySsgiUpsampleSigmaDepth>(command))
        return line("ssgi-upsample-sigma-depth", fixed6(g.upsample_depth_sigma));
    if (std::holds_alternative<commands::cmd::QuerySsgiUpsampleSigmaNormal>(command))
        return line("ssgi-upsample-sigma-normal", fixed6(g.upsample_normal_sigma));
    return std::nullopt;
}

std::optional<std::string> viewer_query(const Viewer& viewer, const commands::ViewerCmd& command) {
    const render::screen_space::SsrParams& ssr = viewer.lighting().ssr_params;
    const GiSettings& s = viewer.gi().settings();
    if (std::holds_alternative<commands::cmd::QuerySsrEnable>(command)) return std::string("ssr-enable = ") + on_off(ssr.enabled);
    if (std::holds_alternative<commands::cmd::QuerySsrMaxSteps>(command)) return "ssr-max-steps = " + std::to_string(ssr.max_steps);
    if (std::holds_alternative<commands::cmd::QuerySsrThickness>(command)) return "ssr-thickness = " + fixed6(ssr.thickness);
    if (std::holds_alternative<commands::cmd::QueryGiAoWeight>(command)) return "ao-weight = " + fixed6(s.ao_weight);
    if (std::holds_alternative<commands::cmd::QueryGiSsgiWeight>(command)) return "ssgi-weight = " + fixed6(s.ssgi_weight);
    if (std::holds_alternative<commands::cmd::QueryGiSsrWeight>(command)) return "ssr-weight = " + fixed6(s.ssr_weight);
    if (std::holds_alternative<commands::cmd::QueryGiSeed>(command))
        return "gi-seed = " + (s.seed ? std::to_string(*s.seed) : std::string("<unset>"));
    return std::nullopt;
}

bool listed(const ScreenSpaceEffectsManager& gi, ScreenSpaceEffect effect) {
    for (ScreenSpaceEffect e : gi.enabled_effects())
        if (e == effect) return true;
    return false;
}

void print_status(const Viewer& viewer) {
    const ScreenSpaceEffectsManager* gi = viewer.effects_manager();
    if (!gi) {
        print_line_out("GI: <unavailable: GI manager not initialized>");
        return;
    }
    const render::screen_space::SsrParams& ssr = viewer.lighting().ssr_params;
    const GiSettings& s = viewer.gi().settings();
    const SsaoSettings a = gi->ssao() ? gi->ssao()->settings() : SsaoSettings{};
    print_line_out(std::string("GI: ssao=") + on_off(listed(*gi, ScreenSpaceEffect::SSAO)) + " radius=" +
                   fixed6(a.radius) + " intensity=" + fixed6(a.intensity));
    if (const auto* ssgi = gi->ssgi())
        print_line_out(std::string("GI: ssgi=") + on_off(listed(*gi, ScreenSpaceEffect::SSGI)) + " steps=" +
                       std::to_string(ssgi->settings().num_steps) + " radius=" + fixed6(ssgi->settings().radius));
    else
        print_line_out("GI: ssgi=<unavailable>");
    print_line_out(std::string("GI: ssr=") + on_off(listed(*gi, ScreenSpaceEffect::SSR) && ssr.enabled) +
                   " max_steps=" + std::to_string(ssr.max_steps) + " thickness=" + fixed6(ssr.thickness));
    print_line_out("GI: weights ao=" + fixed6(s.ao_weight) + " ssgi=" + fixed6(s.ssgi_weight) +
                   " ssr=" + fixed6(s.ssr_weight));
}

}  // namespace

void apply(Viewer& viewer, const commands::ViewerCmd& command) {
    if (apply_setting(viewer, command)) return;
    if (std::holds_alternative<commands::cmd::GiStatus>(command)) {
        print_status(viewer);
        return;
    }
    for (auto query : {ssao_query, ssgi_query, viewer_query})
        if (auto line = query(viewer, command)) {
            print_line_out(*line);
            return;
        }
}

}  // namespace qv::viewer::gi_command
