// The transparency and temporal anti-aliasing commands the dispatcher
// applies in place: on the viewer's transparency switch, TAA resolve and
// jitter, and while a terrain is loaded the TAA commands on the terrain's
// own resolve and jitter instead (the terrain draws its frame itself).
#include <optional>
#include <string>
#include <variant>

#include "foundation/util/float_bounds.hpp"
#include "foundation/util/number_text.hpp"
#include "render/taa/gpu/taa_renderer.hpp"
#include "render/taa/jitter_state.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::oit_taa_command {

namespace {

const char* flag(bool on) { return on ? "true" : "false"; }

// The offset of the jitter's current frame, or none while it is off.
void recompute_offset(JitterState& jitter) {
    if (!jitter.enabled) {
        jitter.offset[0] = jitter.offset[1] = 0.0f;
        return;
    }
    const auto offset = render::taa::halton_jitter(jitter.frame_index, jitter.sequence_length, jitter.scale);
    jitter.offset[0] = offset[0];
    jitter.offset[1] = offset[1];
}

void reset_jitter(JitterState& jitter, bool on) {
    jitter.enabled = on;
    jitter.reset();
}

void set_taa_enabled(Viewer& viewer, bool enabled) {
    std::optional<render::taa::TaaRenderer>& taa = viewer.transparency_taa().taa_slot();
    if (enabled) {
        if (!taa) {
            auto made = render::taa::TaaRenderer::create(viewer.device(), viewer.surface_config().width,
                                                 viewer.surface_config().height);
            if (!made) {
                print_line_err("[taa] Failed to create TAA renderer: " + made.error().message());
                print_line_out("[taa] enabled=true");
                return;
            }
            taa.emplace(std::move(*made));
        }
        taa->set_enabled(true);
        taa->request_history_reset();
        reset_jitter(viewer.transparency_taa().jitter(), true);
    } else {
        if (taa) taa->set_enabled(false);
        reset_jitter(viewer.transparency_taa().jitter(), false);
    }
    print_line_out(std::string("[taa] enabled=") + flag(enabled));
}

// A terrain scene that holds a terrain, or none.
terrain::ViewerTerrainScene* loaded_terrain(Viewer& viewer) {
    auto& scene = viewer.terrain().scene();
    return scene && scene->terrain() ? &*scene : nullptr;
}

void set_terrain_taa_enabled(terrain::ViewerTerrainScene& scene, bool enabled) {
    std::optional<render::taa::TaaRenderer>& taa = scene.terrain_taa();
    render::taa::JitterState& jitter = scene.terrain_jitter();
    if (enabled) {
        if (!taa) {
            auto [width, height] = scene.render_size();
            if (width == 0) {
                width = 1920;
                height = 1080;
            }
            auto made = render::taa::TaaRenderer::create(scene.device(), width, height);
            if (!made) {
                print_line_err("[terrain_taa] Failed to create TAA renderer: " + made.error().message());
                print_line_out("[taa] enabled=true");
                return;
            }
            taa.emplace(std::move(*made));
            print_line_out("[terrain_taa] TAA renderer initialized (" + std::to_string(width) + "x" +
                           std::to_string(height) + ")");
        }
        taa->set_enabled(true);
        taa->request_history_reset();
        jitter.frame_index = 0;
        jitter.sequence_length = 8;
        jitter.scale = 1.0f;
        jitter.set_enabled(true);
        print_line_out("[terrain_taa] TAA enabled with jitter");
    } else {
        if (taa) taa->set_enabled(false);
        jitter.frame_index = 0;
        jitter.sequence_length = 8;
        jitter.scale = 1.0f;
        jitter.set_enabled(false);
        print_line_out("[terrain_taa] TAA disabled");
    }
    print_line_out(std::string("[taa] enabled=") + flag(enabled));
}

void set_terrain_taa_params(terrain::ViewerTerrainScene& scene, const commands::cmd::SetTaaParams& c) {
    std::optional<render::taa::TaaRenderer>& taa = scene.terrain_taa();
    render::taa::JitterState& jitter = scene.terrain_jitter();
    if (c.history_weight && taa) taa->set_history_weight(limited(*c.history_weight, 0.0f, 0.99f));
    if (c.jitter_scale) {
        jitter.scale = foundation::util::at_least(*c.jitter_scale, 0.0f);
        jitter.set_enabled(jitter.enabled);
    }
    const float weight = taa ? taa->settings().history_weight : 0.0f;
    print_line_out("[terrain_taa] params updated: weight=" + foundation::util::fixed_number(weight, 2) +
                   " jitter_scale=" + foundation::util::fixed_number(jitter.scale, 2));
}

void set_taa_params(Viewer& viewer, const commands::cmd::SetTaaParams& c) {
    std::optional<render::taa::TaaRenderer>& taa = viewer.transparency_taa().taa_slot();
    JitterState& jitter = viewer.transparency_taa().jitter();
    if (c.history_weight && taa) taa->set_history_weight(limited(*c.history_weight, 0.0f, 0.99f));
    if (c.jitter_scale) {
        jitter.scale = foundation::util::at_least(*c.jitter_scale, 0.0f);
        recompute_offset(jitter);
    }
    if (c.enable_jitter) {
        jitter.enabled = *c.enable_jitter;
        recompute_offset(jitter);
    } else if (c.jitter_scale && jitter.scale > 0.0f && !jitter.enabled) {
        jitter.enabled = true;
        recompute_offset(jitter);
    }
    const float weight = taa ? taa->settings().history_weight : 0.0f;
    print_line_out("[taa] params updated: weight=" + foundation::util::fixed_number(weight, 2) +
                   " jitter_scale=" + foundation::util::fixed_number(jitter.scale, 2) + " jitter_enabled=" + flag(jitter.enabled));
}

void print_oit(const OitSwitch& oit) {
    print_line_out(std::string("[oit] enabled=") + flag(oit.enabled) + " mode=" + oit.mode);
}

}  // namespace

void apply(Viewer& viewer, const commands::ViewerCmd& command) {
    if (const auto* c = std::get_if<commands::cmd::SetOitEnabled>(&command)) {
        // Any mode name is kept as given; the transparency pass decides what
        // an unknown one means.
        viewer.transparency_taa().oit() = OitSwitch{c->enabled, c->mode};
        if (auto& scene = viewer.terrain().scene()) {
            scene->set_overlay_oit(c->enabled, c->mode);
            print_line_out(std::string("[terrain_scene] OIT set: enabled=") + flag(c->enabled) + " mode=" + c->mode);
        }
        print_oit(viewer.transparency_taa().oit());
    } else if (std::holds_alternative<commands::cmd::GetOitMode>(command)) {
        print_oit(viewer.transparency_taa().oit());
    } else if (const auto* c = std::get_if<commands::cmd::SetTaaEnabled>(&command)) {
        if (auto* scene = loaded_terrain(viewer)) set_terrain_taa_enabled(*scene, c->enabled);
        else set_taa_enabled(viewer, c->enabled);
    } else if (std::holds_alternative<commands::cmd::GetTaaStatus>(command)) {
        const render::taa::TaaRenderer* taa = viewer.transparency_taa().taa_renderer();
        print_line_out(std::string("[taa] enabled=") + flag(taa && taa->enabled()) +
                       " jitter_enabled=" + flag(viewer.transparency_taa().jitter().enabled));
    } else if (const auto* c = std::get_if<commands::cmd::SetTaaParams>(&command)) {
        if (auto* scene = loaded_terrain(viewer)) set_terrain_taa_params(*scene, *c);
        else set_taa_params(viewer, *c);
    }
}

}  // namespace qv::viewer::oit_taa_command
