// The terrain commands: loading a DEM into the viewer's terrain scene and
// changing its camera, sun, display, scatter and PBR configuration. Every
// change is checked whole before the first write, so a refused command
// leaves the scene and the viewer as they were and says so with
// "unchanged_state=true"; a first load goes into a staged scene that is
// installed only once the load succeeded.
#include <algorithm>
#include <cmath>
#include <variant>

#include "foundation/util/log.hpp"
#include "foundation/util/number_text.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/terrain/terrain_path.hpp"
#include "viewer/terrain/terrain_settings.hpp"

namespace qv::viewer::terrain_command {

namespace {

using foundation::util::fixed_number;

// Load progress goes to the log at debug level; the console shows only the
// outcome ("[terrain] Loaded: …" or the refusal).
constexpr std::string_view kTerrainLogTarget = "quarvex::viewer::terrain";

std::string target_debug(const std::optional<std::array<double, 3>>& target) {
    if (!target) return "None";
    return "Some([" + foundation::util::debug_number((*target)[0]) + ", " + foundation::util::debug_number((*target)[1]) + ", " +
           foundation::util::debug_number((*target)[2]) + "])";
}

void after_load(Viewer& viewer) {
    viewer.terrain().publish_camera();
    viewer.lighting_manager().sync_terrain_sun_to_lit();
    // The next observation sync must not redo what the load just did.
    viewer.lighting().terrain_sun_revision = viewer.lighting().sun_revision;
}

void load_terrain(Viewer& viewer, const commands::cmd::LoadTerrain& c) {
    foundation::util::log::record(foundation::util::log::Level::Debug, kTerrainLogTarget, [&] { return "LoadTerrain handler entry, path=" + c.path; });
    auto footprint = terrain::preflight_terrain_path(c.path);
    if (!footprint) {
        const std::string error = footprint.error().display();
        print_line_err("[terrain] rejected before scene/resource mutation: " + error);
        viewer.reject_command("terrain_metadata_preflight_rejected: path=" + c.path + " error=" + error +
                              " unchanged_state=true");
        return;
    }
    auto& slot = viewer.terrain().scene();
    if (!slot) {
        foundation::util::log::record(foundation::util::log::Level::Debug, kTerrainLogTarget, [] { return std::string("staging a new terrain scene"); });
        auto staged =
            terrain::ViewerTerrainScene::create(viewer.device(), viewer.queue(), viewer.surface_config().format,
                                                viewer.adapter_info().backend);
        if (!staged) {
            const std::string error = staged.error().display();
            print_line_err("[terrain] Failed to create viewer: " + error);
            viewer.reject_command("terrain_scene_construction_failed: " + error);
            return;
        }
        if (auto loaded = staged->load_terrain(c.path); !loaded) {
            // The staged scene goes with this scope: the viewer stays without one.
            viewer.reject_command("terrain_execution_failed: path=" + c.path + " error=" + loaded.error().display() +
                                  " unchanged_state=true");
            return;
        }
        staged->set_overlay_oit(viewer.transparency_taa().oit().enabled, viewer.transparency_taa().oit().mode);
        slot.emplace(std::move(*staged));
        print_line_out("[terrain] Loaded: " + c.path);
        foundation::util::log::record(foundation::util::log::Level::Debug, kTerrainLogTarget, [] { return std::string("staged terrain scene published"); });
    } else {
        foundation::util::log::record(foundation::util::log::Level::Debug, kTerrainLogTarget,
                    [] { return std::string("loading into the existing terrain scene"); });
        if (auto loaded = slot->load_terrain(c.path); !loaded) {
            viewer.reject_command("terrain_execution_failed: path=" + c.path + " error=" + loaded.error().display() +
                                  " unchanged_state=true");
            return;
        }
        print_line_out("[terrain] Loaded: " + c.path);
    }
    after_load(viewer);
}

void set_camera(Viewer& viewer, const commands::cmd::SetTerrainCamera& c) {
    auto& scene = viewer.terrain().scene();
    if (!scene) {
        viewer.reject_command("terrain camera requires a loaded terrain");
        return;
    }
    if (terrain::TerrainValues* t = scene->terrain_values()) {
        viewer.terrain().pull_camera_from_input();
        const foundation::math::DVec3 target = c.target ? foundation::math::DVec3{(*c.target)[0], (*c.target)[1], (*c.target)[2]}
                                            : foundation::math::DVec3{t->cam_target[0], t->cam_target[1], t->cam_target[2]};
        const auto checked = terrain::validate_camera_state(viewer.prospective_frame_anchor(), target, c.phi_deg,
                                                            c.theta_deg, c.radius, c.fov_deg);
        if (const auto* error = std::get_if<camera::CameraFrameError>(&checked)) {
            print_line_err("[terrain] camera rejected transactionally: " + error->text());
            viewer.reject_command(error->text());
            return;
        }
        t->cam_radius = c.radius;
        t->cam_phi_deg = c.phi_deg;
        t->cam_theta_deg = c.theta_deg;
        t->cam_fov_deg = c.fov_deg;
        t->cam_target = {target[0], target[1], target[2]};
        viewer.terrain().publish_camera();
    }
    print_line_out("[terrain] Camera: phi=" + fixed_number(c.phi_deg, 1) + "\u00b0 theta=" +
                   fixed_number(c.theta_deg, 1) + "\u00b0 r=" + fixed_number(c.radius, 1) + " fov=" +
                   fixed_number(c.fov_deg, 1) + "\u00b0 target=" + target_debug(c.target));
}

void set_sun(Viewer& viewer, const commands::cmd::SetTerrainSun& c) {
    viewer.lighting_manager().apply_manual_sun(c.azimuth_deg, c.elevation_deg, c.intensity);
    auto& scene = viewer.terrain().scene();
    if (scene) {
        if (terrain::TerrainValues* t = scene->terrain_values()) {
            t->sun_azimuth_deg = c.azimuth_deg;
            t->sun_elevation_deg = c.elevation_deg;
            t->sun_intensity = c.intensity;
            t->sun_source = c.source ? *c.source : "manual_angles";
        }
    }
    print_line_out("[terrain] Sun: az=" + fixed_number(c.azimuth_deg, 1) + "\u00b0 el=" +
                   fixed_number(c.elevation_deg, 1) + "\u00b0 int=" + fixed_number(c.intensity, 2));
}

// The manual sun of SetTerrain: the given members over the viewer's
// current sun.
struct ManualSun {
    float azimuth = 0.0f;
    float elevation = 0.0f;
    float intensity = 0.0f;
};

ManualSun resolve_manual_sun(const Viewer& viewer, const commands::cmd::SetTerrain& c) {
    const LightingState& l = viewer.lighting();
    foundation::math::Vec3 d = l.lit_sun_dir;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float inverse = 1.0f / length;
    d = std::isfinite(inverse) && inverse > 0.0f ? foundation::math::Vec3{d.x * inverse, d.y * inverse, d.z * inverse}
                                                 : foundation::math::Vec3{0.0f, 0.0f, 0.0f};
    const float current_az = std::fmod(std::atan2(d.x, d.z) * 57.29578f, 360.0f);
    const float current_el = std::asin(std::clamp(d.y, -1.0f, 1.0f)) * 57.29578f;
    ManualSun sun;
    sun.azimuth = c.sun_azimuth ? *c.sun_azimuth : (current_az < 0.0f ? current_az + 360.0f : current_az);
    // A NaN stays NaN through these limits, and is refused below.
    const float el = c.sun_elevation ? *c.sun_elevation : current_el;
    sun.elevation = std::isnan(el) ? el : std::clamp(el, -90.0f, 90.0f);
    const float intensity = c.sun_intensity ? *c.sun_intensity : l.lit_sun_intensity;
    // A NaN intensity becomes 0, as it does for the light itself.
    sun.intensity = intensity > 0.0f ? intensity : 0.0f;
    return sun;
}

void set_terrain(Viewer& viewer, const commands::cmd::SetTerrain& c) {
    const bool sun_given = c.sun_azimuth || c.sun_elevation || c.sun_intensity;
    ManualSun sun;
    if (sun_given) {
        sun = resolve_manual_sun(viewer, c);
        if (!std::isfinite(sun.azimuth) || !std::isfinite(sun.elevation) || std::isinf(sun.intensity)) {
            viewer.reject_command("terrain_sun_rejected: non-finite manual sun unchanged_state=true");
            return;
        }
    }
    auto& scene = viewer.terrain().scene();
    if (!scene) {
        if (sun_given) viewer.lighting_manager().apply_manual_sun(sun.azimuth, sun.elevation, sun.intensity);
        return;
    }
    terrain::TerrainValues* t = scene->terrain_values();
    if (!t) {
        if (const auto params = scene->get_params()) print_line_out("[terrain] " + *params);
        if (sun_given) viewer.lighting_manager().apply_manual_sun(sun.azimuth, sun.elevation, sun.intensity);
        return;
    }
    viewer.terrain().pull_camera_from_input();

    const std::optional<terrain::TerrainValues> settled = terrain::apply_terrain_settings(*t, c);
    const bool camera_ok =
        settled && std::holds_alternative<camera::RenderFrameAnchor>(terrain::validate_camera_state(
                       viewer.prospective_frame_anchor(),
                       foundation::math::DVec3{settled->cam_target[0], settled->cam_target[1], settled->cam_target[2]},
                       settled->cam_phi_deg, settled->cam_theta_deg, settled->cam_radius, settled->cam_fov_deg));
    if (!camera_ok) {
        print_line_err("[terrain] SetTerrain rejected transactionally");
        viewer.reject_command("terrain_state_rejected: invalid finite/residual contract unchanged_state=true");
        return;
    }

    const terrain::TerrainValues& next = *settled;
    t->cam_phi_deg = next.cam_phi_deg;
    t->cam_theta_deg = next.cam_theta_deg;
    t->cam_radius = next.cam_radius;
    t->cam_fov_deg = next.cam_fov_deg;
    t->cam_target = next.cam_target;
    t->sun_azimuth_deg = next.sun_azimuth_deg;
    t->sun_elevation_deg = next.sun_elevation_deg;
    t->sun_intensity = next.sun_intensity;
    t->ambient = next.ambient;
    t->z_scale = next.z_scale;
    t->shadow_intensity = next.shadow_intensity;
    t->water_level = next.water_level;
    if (c.sun_azimuth || c.sun_elevation) t->sun_source = "manual_angles";
    t->background = next.background;
    t->water_color = next.water_color;
    viewer.terrain().publish_camera();
    if (const auto params = scene->get_params()) print_line_out("[terrain] " + *params);
    if (sun_given) viewer.lighting_manager().apply_manual_sun(t->sun_azimuth_deg, t->sun_elevation_deg, t->sun_intensity);
}

void set_scatter(Viewer& viewer, const commands::cmd::SetTerrainScatter& c) {
    auto& scene = viewer.terrain().scene();
    if (!scene) {
        print_line_err("[terrain] Load terrain before setting scatter batches");
        // Batches that cannot be placed are not reported as set.
        if (!c.batches.empty()) viewer.reject_command("terrain scatter requires a loaded terrain");
        return;
    }
    auto staged = scene->stage_scatter_batches_from_configs(c.batches);
    if (!staged) {
        const std::string error = staged.error().full_text();
        print_line_err("[terrain] Failed to set scatter batches: " + error);
        viewer.reject_command("scatter_batches_rejected: " + error);
        return;
    }
    scene->scatter().commit(std::move(*staged));
    print_line_out("[terrain] scatter batches set: " + std::to_string(c.batches.size()));
}

void clear_scatter(Viewer& viewer) {
    auto& scene = viewer.terrain().scene();
    if (!scene) return;
    scene->scatter().commit({});
    print_line_out("[terrain] scatter batches cleared");
}

void set_pbr(Viewer& viewer, const commands::cmd::SetTerrainPbr& c) {
    auto& scene = viewer.terrain().scene();
    std::optional<std::string> error;
    if (!scene) {
        error = "terrain PBR configuration requires a loaded terrain";
    } else if (auto applied = scene->set_terrain_pbr(c); !applied) {
        error = applied.error().full_text();
    }
    if (error) {
        viewer.reject_command("terrain_pbr_configuration_rejected: error=" + *error + " unchanged_state=true");
        return;
    }
    if (!c.sky) return;
    SkySettings& sky = viewer.sky().settings();
    sky.enabled = c.sky->enabled;
    if (!c.sky->enabled) return;
    sky.turbidity = c.sky->turbidity;
    sky.ground_albedo = c.sky->ground_albedo;
    sky.exposure = c.sky->sky_exposure;
    sky.intensity = c.sky->sun_intensity;
    print_line_out("[terrain] Sky enabled: turbidity=" + fixed_number(c.sky->turbidity, 1) + " ground_albedo=" +
                   fixed_number(c.sky->ground_albedo, 2) + " exposure=" + fixed_number(c.sky->sky_exposure, 2));
}

}  // namespace

void apply(Viewer& viewer, const commands::ViewerCmd& command) {
    // A chain of get_if rather than a visit: visiting every command type
    // costs each file that does it a great deal of compile time.
    if (const auto* c = std::get_if<commands::cmd::LoadTerrain>(&command)) {
        load_terrain(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetTerrainCamera>(&command)) {
        set_camera(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetTerrainSun>(&command)) {
        set_sun(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetTerrain>(&command)) {
        set_terrain(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetTerrainScatter>(&command)) {
        set_scatter(viewer, *c);
    } else if (std::get_if<commands::cmd::ClearTerrainScatter>(&command)) {
        clear_scatter(viewer);
    } else if (std::get_if<commands::cmd::GetTerrainParams>(&command)) {
        const auto& scene = viewer.terrain().scene();
        if (scene)
            if (const auto params = scene->get_params()) print_line_out("[terrain] " + *params);
    } else if (const auto* c = std::get_if<commands::cmd::SetTerrainPbr>(&command)) {
        set_pbr(viewer, *c);
    }
}

}  // namespace qv::viewer::terrain_command
