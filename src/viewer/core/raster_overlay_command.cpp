// The raster overlay commands: image layers draped over the terrain, their
// visibility and opacity, the stack's switches and the listing. None is
// refused except the load that cannot take place (no terrain scene, an
// unreadable image); the composite is rebuilt whenever a layer change
// needs it and a terrain is loaded, and the overlay switch follows the
// layers where a command says so.
#include <algorithm>

#include "foundation/util/number_text.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/overlay_command_text.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer::raster_overlay_command {

namespace {

using terrain::ViewerTerrainScene;
using foundation::util::fixed_number;

void rebuild(ViewerTerrainScene& scene) {
    const auto& t = scene.terrain();
    // Without terrain data there is nothing to drape over yet.
    if (!t || !scene.overlay_stack()) return;
    if (auto built = scene.overlay_stack()->build_composite(t->width, t->height); !built) {
        print_line_err("[terrain] overlay composite rebuild failed: " + built.error().display());
    }
}

// On while at least one layer is visible and not transparent.
void refresh_switch(ViewerTerrainScene& scene) {
    scene.pbr_config().overlays_enabled = scene.overlay_stack() && scene.overlay_stack()->has_visible_layers();
}

void load(Viewer& viewer, const commands::cmd::LoadOverlay& c) {
    print_line_out("[overlay] LoadOverlay command received: name='" + c.name + "' path='" + c.path + "'");
    auto& scene = viewer.terrain().scene();
    if (!scene) {
        print_line_err("[overlay] No terrain loaded - load terrain first (terrain_viewer is None)");
        // An overlay with nothing to lie on is not reported as loaded.
        viewer.reject_command("raster overlay requires loaded terrain");
        return;
    }
    const float opacity = c.opacity.value_or(1.0f);
    const std::int32_t z_order = c.z_order.value_or(0);
    print_line_out("[overlay] terrain_viewer exists, calling add_overlay_image...");
    auto layer = terrain::load_overlay_image(c.name, c.path, c.extent, opacity, z_order);
    if (!layer) {
        const std::string error = layer.error().message();
        print_line_err("[overlay] Failed to load '" + c.name + "': " + error);
        viewer.reject_command(error);
        return;
    }
    auto stack = scene->ensure_overlay_stack();
    if (!stack) {
        const std::string error = stack.error().display();
        print_line_err("[overlay] Failed to load '" + c.name + "': " + error);
        viewer.reject_command("raster_overlay_execution_failed: name=" + c.name + " error=" + error);
        return;
    }
    const std::uint32_t id = (*stack)->add_layer_config(std::move(*layer));
    rebuild(*scene);
    scene->pbr_config().overlays_enabled = true;
    print_line_out("[overlay] Loaded '" + c.name + "' from " + c.path + " (id=" + std::to_string(id) + ")");
}

void remove(ViewerTerrainScene& scene, std::uint32_t id) {
    if (!scene.overlay_stack() || !scene.overlay_stack()->remove_layer(id)) {
        print_line_err("[overlay] Overlay id=" + std::to_string(id) + " not found");
        return;
    }
    rebuild(scene);
    refresh_switch(scene);
    print_line_out("[overlay] Removed overlay id=" + std::to_string(id));
}

void set_visible(ViewerTerrainScene& scene, const commands::cmd::SetOverlayVisible& c) {
    if (auto& stack = scene.overlay_stack()) {
        stack->set_layer_visible(c.id, c.visible);
        rebuild(scene);
        refresh_switch(scene);
    }
    print_line_out("[overlay] id=" + std::to_string(c.id) + " visible=" + flag_text(c.visible));
}

void set_opacity(ViewerTerrainScene& scene, const commands::cmd::SetOverlayOpacity& c) {
    if (auto& stack = scene.overlay_stack()) {
        stack->set_layer_opacity(c.id, c.opacity);
        rebuild(scene);
    }
    print_line_out("[overlay] id=" + std::to_string(c.id) + " opacity=" + fixed_number(c.opacity, 2));
}

void list(const Viewer& viewer) {
    const auto& scene = viewer.terrain().scene();
    if (!scene) {
        print_line_out("[overlay] No terrain loaded");
        return;
    }
    const auto& stack = scene->overlay_stack();
    if (!stack || stack->layers().empty()) {
        print_line_out("[overlay] No overlays loaded");
        return;
    }
    print_line_out("[overlay] Loaded overlays: " + id_list_text(stack->list_ids()));
}

}  // namespace

void apply(Viewer& viewer, const commands::ViewerCmd& command) {
    if (const auto* c = std::get_if<commands::cmd::LoadOverlay>(&command)) {
        load(viewer, *c);
        return;
    }
    if (std::get_if<commands::cmd::ListOverlays>(&command)) {
        list(viewer);
        return;
    }
    auto& scene = viewer.terrain().scene();
    // Every other overlay command needs a terrain scene and is silent without.
    if (!scene) return;
    if (const auto* c = std::get_if<commands::cmd::RemoveOverlay>(&command)) {
        remove(*scene, c->id);
    } else if (const auto* c = std::get_if<commands::cmd::SetOverlayVisible>(&command)) {
        set_visible(*scene, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetOverlayOpacity>(&command)) {
        set_opacity(*scene, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetGlobalOverlayOpacity>(&command)) {
        scene->pbr_config().global_overlay_opacity = std::clamp(c->opacity, 0.0f, 1.0f);
        print_line_out("[overlay] global opacity=" + fixed_number(c->opacity, 2));
    } else if (const auto* c = std::get_if<commands::cmd::SetOverlaysEnabled>(&command)) {
        scene->pbr_config().overlays_enabled = c->enabled;
        print_line_out(std::string("[overlay] enabled=") + flag_text(c->enabled));
    } else if (const auto* c = std::get_if<commands::cmd::SetOverlaySolid>(&command)) {
        scene->pbr_config().overlay_solid = c->solid;
        print_line_out(std::string("[overlay] solid=") + flag_text(c->solid));
    } else if (const auto* c = std::get_if<commands::cmd::SetOverlayPreserveColors>(&command)) {
        scene->pbr_config().overlay_preserve_colors = c->preserve_colors;
        print_line_out(std::string("[overlay] preserve_colors=") + flag_text(c->preserve_colors));
    }
}

}  // namespace qv::viewer::raster_overlay_command
