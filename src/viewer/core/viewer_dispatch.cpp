// The dispatcher: every command reaches the viewer here. The routes are
// consulted in a fixed order; whichever takes the command (or none, for
// Quit), it completes the same way, so a refusal is always exactly the first
// rejection text and an accepted command always advances the revision by one.
#include <variant>

#include "viewer/commands/command_route.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/labels_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/scene_review_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer {

std::optional<std::string> Viewer::handle_cmd(commands::ViewerCmd command) {
    // A rejection never outlives its command.
    pending_command_error_.reset();
    const commands::CommandRoute route = commands::command_route(command);

    // 1. Screen-space GI settings, queries and status, in place.
    if (route == commands::CommandRoute::GiInPlace) {
        gi_command::apply(*this, command);
        return finish_command();
    }
    // 2. The scene family.
    if (scene_command::handle_cmd(*this, command)) return finish_command();
    // 3-5. Transparency and TAA, terrain, raster and vector overlays,
    // picking and selection, in place.
    if (route == commands::CommandRoute::OitTaaInPlace) {
        oit_taa_command::apply(*this, command);
        return finish_command();
    }
    switch (route) {
        case commands::CommandRoute::TerrainInPlace:
            terrain_command::apply(*this, command);
            return finish_command();
        case commands::CommandRoute::RasterOverlayInPlace:
            raster_overlay_command::apply(*this, command);
            return finish_command();
        case commands::CommandRoute::VectorOverlayInPlace:
            vector_overlay_command::apply(*this, command);
            return finish_command();
        case commands::CommandRoute::PickingInPlace:
            PickingManager::handle_cmd(*this, command);
            return finish_command();
        default: break;
    }
    // 6. The remaining families, in this order, until one takes it; a
    // command nobody takes completes all the same.
    LabelsManager::handle_cmd(*this, command) || SceneReviewManager::handle_cmd(*this, command) ||
        ipc_command::handle_cmd(*this, command) || pointcloud_command::handle_cmd(*this, command);
    return finish_command();
}

void Viewer::reject_command(std::string text) {
    // The first rejection of a command wins.
    if (!pending_command_error_) pending_command_error_ = std::move(text);
}

std::optional<std::string> Viewer::finish_command() {
    std::optional<std::string> refused = std::exchange(pending_command_error_, std::nullopt);
    if (refused) return refused;
    ++applied_command_revision_;
    ipc_state::update_ipc_revision_stats(applied_command_revision_, rendered_frame_revision_);
    return std::nullopt;
}

}  // namespace qv::viewer
