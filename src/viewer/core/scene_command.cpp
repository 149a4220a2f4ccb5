// The scene family: snapshots, what the viewer shows (view modes, the GI
// view), the environment lighting and the lit pass, the stored sky, fog and
// HUD settings, and the queued captures. Loads that cannot complete print
// their line and refuse the command with it, so a start-up batch stops
// there rather than going on as if the scene were there.
#include <variant>

#include "foundation/util/float_bounds.hpp"
#include "foundation/util/number_text.hpp"
#include "mesh/import/gltf_read.hpp"
#include "viewer/commands/command_route.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/obj_mesh.hpp"
#include "viewer/core/sky_commands.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer::scene_command {

namespace {

void fail_loudly(Viewer& viewer, std::string line) {
    print_line_err(line);
    viewer.reject_command(std::move(line));
}

void set_ibl_intensity(Viewer& viewer, float value) {
    LightingState& l = viewer.lighting();
    l.lit_ibl_intensity = foundation::util::at_least(value, 0.0f);
    l.lit_use_ibl = l.lit_ibl_intensity > 0.0f;
    viewer.lighting_manager().update_lit_uniform();
}

void handle_ibl_cache(Viewer& viewer, const commands::cmd::IblCache& c) {
    LightingState& l = viewer.lighting();
    if (!c.directory) {
        l.ibl_cache_dir.reset();
        print_line_out("IBL cache directory cleared (cache will be disabled on next load)");
        return;
    }
    l.ibl_cache_dir = *c.directory;
    print_line_out("IBL cache directory: " + *c.directory + " (will be used on next load)");
    render::ibl::IBLRenderer* renderer = viewer.lighting_manager().ibl_renderer();
    if (!renderer) return;
    if (auto configured = renderer->configure_cache(*c.directory, l.ibl_path.value_or("")); !configured)
        fail_loudly(viewer, "Failed to configure IBL cache: " + configured.error().message());
    else
        print_line_out("IBL cache reconfigured");
}

void handle_ibl_res(Viewer& viewer, const commands::cmd::IblRes& c) {
    viewer.lighting().ibl_base_resolution = c.resolution;
    const std::string n = std::to_string(c.resolution);
    print_line_out("IBL base resolution: " + n + " (will be used on next load)");
    render::ibl::IBLRenderer* renderer = viewer.lighting_manager().ibl_renderer();
    if (!renderer) return;
    renderer->set_base_resolution(c.resolution);
    if (auto ready = renderer->initialize(viewer.device(), viewer.queue()); !ready)
        fail_loudly(viewer, "Failed to reinitialize IBL with new resolution: " + ready.error().message());
    else
        print_line_out("IBL reinitialized with resolution " + n);
}

template <class T>
std::optional<CaptureKind> capture_kind_of(const commands::ViewerCmd& command, CaptureKind kind) {
    if (std::holds_alternative<T>(command)) return kind;
    return std::nullopt;
}

std::optional<CaptureKind> capture_kind(const commands::ViewerCmd& command) {
    for (auto kind : {capture_kind_of<commands::cmd::CaptureP51Cornell>(command, CaptureKind::P51Cornell),
                      capture_kind_of<commands::cmd::CaptureP51Grid>(command, CaptureKind::P51Grid),
                      capture_kind_of<commands::cmd::CaptureP51Sweep>(command, CaptureKind::P51Sweep),
                      capture_kind_of<commands::cmd::CaptureP52SsgiCornell>(command, CaptureKind::P52SsgiCornell),
                      capture_kind_of<commands::cmd::CaptureP52SsgiTemporal>(command, CaptureKind::P52SsgiTemporal),
                      capture_kind_of<commands::cmd::CaptureP53SsrGlossy>(command, CaptureKind::P53SsrGlossy),
                      capture_kind_of<commands::cmd::CaptureP53SsrThickness>(command, CaptureKind::P53SsrThickness),
                      capture_kind_of<commands::cmd::CaptureP54GiStack>(command, CaptureKind::P54GiStack)})
        if (kind) return kind;
    return std::nullopt;
}

// The lighting, view and IBL commands; false when the command is none of them.
bool handle_view_and_light(Viewer& viewer, const commands::ViewerCmd& command) {
    LightingState& l = viewer.lighting();
    if (const auto* c = std::get_if<commands::cmd::Snapshot>(&command)) {
        viewer.snapshots().request(snapshot_destination(c->path));
    } else if (const auto* c = std::get_if<commands::cmd::LoadObj>(&command)) {
        auto mesh = read_obj_mesh(c->path);
        if (!mesh) {
            fail_loudly(viewer, "OBJ import failed: " + mesh.error().message());
        } else if (auto uploaded = viewer.upload_mesh(*mesh); !uploaded) {
            fail_loudly(viewer, "Failed to upload OBJ mesh: " + uploaded.error().message());
        } else {
            print_line_out("Loaded OBJ geometry: " + c->path);
        }
    } else if (const auto* c = std::get_if<commands::cmd::LoadGltf>(&command)) {
        // Unlike OBJ, a loaded glTF prints no line of its own beyond the upload's.
        auto scene = mesh::import::import_gltf_with_metadata(c->path);
        if (!scene) {
            fail_loudly(viewer, "glTF import failed: " + scene.error().message());
        } else if (auto uploaded = viewer.upload_mesh(scene->mesh); !uploaded) {
            fail_loudly(viewer, "Failed to upload glTF mesh: " + uploaded.error().message());
        }
    } else if (std::get_if<commands::cmd::LoadSsrPreset>(&command)) {
        if (auto applied = viewer.apply_ssr_scene_preset(); !applied)
            fail_loudly(viewer, "[SSR] Failed to load preset: " + applied.error().display());
        else
            print_line_out("[SSR] Loaded scene preset");
    } else if (const auto* c = std::get_if<commands::cmd::SetViz>(&command)) {
        if (auto mode = commands::viz_mode_named(c->mode)) viewer.set_viz_mode(*mode);
        else print_line_err("Unknown viz mode: " + c->mode);
    } else if (const auto* c = std::get_if<commands::cmd::SetGiViz>(&command)) {
        viewer.gi().set_viz_mode(c->mode);
        viewer.set_viz_mode(c->mode == commands::GiVizMode::None ? commands::VizMode::Lit : commands::VizMode::Gi);
    } else if (std::holds_alternative<commands::cmd::QueryGiViz>(command)) {
        print_line_out("viz-gi = " + std::string(commands::gi_viz_mode_token(viewer.gi().viz_mode())));
    } else if (const auto* c = std::get_if<commands::cmd::LoadIbl>(&command)) {
        if (auto loaded = viewer.lighting_manager().load_ibl(c->path); !loaded)
            fail_loudly(viewer, "IBL load failed: " + loaded.error().message());
        else
            print_line_out("Loaded IBL: " + c->path);
    } else if (const auto* c = std::get_if<commands::cmd::IblToggle>(&command)) {
        l.lit_use_ibl = c->on;
        if (c->on && !viewer.lighting_manager().ibl_renderer())
            print_line_out("IBL enabled (no environment loaded; use :ibl load <path> to load HDR)");
        else if (!c->on)
            print_line_out("IBL disabled");
        viewer.lighting_manager().update_lit_uniform();
    } else if (const auto* c = std::get_if<commands::cmd::IblIntensity>(&command)) {
        set_ibl_intensity(viewer, c->intensity);
        print_line_out("IBL intensity: " + foundation::util::fixed_number(l.lit_ibl_intensity, 2));
    } else if (const auto* c = std::get_if<commands::cmd::IblRotate>(&command)) {
        l.ibl_rotation_deg = c->degrees;
        print_line_out("IBL rotation: " + foundation::util::fixed_number(c->degrees, 1) + "\u00b0");
    } else if (const auto* c = std::get_if<commands::cmd::IblCache>(&command)) {
        handle_ibl_cache(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::IblRes>(&command)) {
        handle_ibl_res(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetLitSun>(&command)) {
        l.lit_sun_intensity = foundation::util::at_least(c->value, 0.0f);
        viewer.lighting_manager().update_lit_uniform();
        viewer.lighting_manager().sync_terrain_sun_to_lit();
    } else if (const auto* c = std::get_if<commands::cmd::SetLitIbl>(&command)) {
        set_ibl_intensity(viewer, c->value);
    } else if (const auto* c = std::get_if<commands::cmd::SetLitBrdf>(&command)) {
        l.lit_brdf = c->value;
        viewer.lighting_manager().update_lit_uniform();
    } else if (const auto* c = std::get_if<commands::cmd::SetLitRough>(&command)) {
        l.lit_roughness = limited(c->value, 0.0f, 1.0f);
        viewer.lighting_manager().update_lit_uniform();
    } else if (const auto* c = std::get_if<commands::cmd::SetLitDebug>(&command)) {
        l.lit_debug_mode = (c->value == 1 || c->value == 2) ? c->value : 0;
        viewer.lighting_manager().update_lit_uniform();
    } else {
        return false;
    }
    return true;
}

// The sky, fog and HUD settings; false when the command is none of them.
bool handle_sky_fog_hud(Viewer& viewer, const commands::ViewerCmd& command) {
    if (apply_sky_command(viewer.sky().settings(), command)) return true;
    SceneSettings& s = viewer.scene_settings();
    FogSettings& fog = s.fog;
    if (const auto* c = std::get_if<commands::cmd::FogToggle>(&command)) fog.enabled = c->value;
    else if (const auto* c = std::get_if<commands::cmd::FogSetDensity>(&command)) fog.density = foundation::util::at_least(c->value, 0.0f);
    else if (const auto* c = std::get_if<commands::cmd::FogSetG>(&command)) fog.g = limited(c->value, -0.999f, 0.999f);
    else if (const auto* c = std::get_if<commands::cmd::FogSetSteps>(&command)) fog.steps = c->value == 0 ? 1 : c->value;
    else if (const auto* c = std::get_if<commands::cmd::FogSetShadow>(&command)) fog.use_shadows = c->value;
    else if (const auto* c = std::get_if<commands::cmd::FogSetTemporal>(&command)) fog.temporal_alpha = limited(c->value, 0.0f, 0.9f);
    else if (const auto* c = std::get_if<commands::cmd::SetFogMode>(&command)) fog.froxels = c->value != 0;
    else if (const auto* c = std::get_if<commands::cmd::FogPreset>(&command)) {
        const FogPresetValues p = fog_preset_values(c->value);
        fog.steps = p.steps;
        fog.temporal_alpha = p.temporal;
        fog.density = p.density;
    } else if (const auto* c = std::get_if<commands::cmd::FogHalf>(&command)) fog.half_res = c->value;
    else if (const auto* c = std::get_if<commands::cmd::FogEdges>(&command)) fog.bilateral = c->value;
    else if (const auto* c = std::get_if<commands::cmd::FogUpsigma>(&command)) fog.upsample_sigma = foundation::util::at_least(c->value, 0.0f);
    else if (const auto* c = std::get_if<commands::cmd::HudToggle>(&command)) {
        s.hud.enabled = c->value;
        s.hud.opacity = c->value ? 1.0f : 0.0f;
    } else if (auto kind = capture_kind(command)) {
        s.captures.push_back(*kind);
        print_line_out(std::string(capture_queued_line(*kind)));
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool handle_cmd(Viewer& viewer, const commands::ViewerCmd& command) {
    if (commands::command_route(command) != commands::CommandRoute::Scene) return false;
    if (!handle_view_and_light(viewer, command)) (void)handle_sky_fog_hud(viewer, command);
    return true;
}

}  // namespace qv::viewer::scene_command
