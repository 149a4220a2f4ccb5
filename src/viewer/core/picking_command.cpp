// The picking family: a pick at a pixel, the lasso switch, the label
// refresh outside the frame loop, and the requests the remote server
// answers itself from the shared state (they only complete here).
#include <mutex>
#include <variant>

#include "viewer/commands/command_route.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer {

bool PickingManager::handle_cmd(Viewer& viewer, const commands::ViewerCmd& command) {
    if (commands::command_route(command) != commands::CommandRoute::PickingInPlace) return false;
    if (const auto* pick = std::get_if<commands::cmd::PickAt>(&command)) {
        const std::uint64_t hits = viewer.pick_at_screen(pick->x, pick->y, pick->shift, pick->ctrl);
        print_line_out("[picking] IPC pick at (" + std::to_string(pick->x) + ", " + std::to_string(pick->y) +
                       ") produced " + std::to_string(hits) + " results");
    } else if (const auto* lasso = std::get_if<commands::cmd::SetLassoMode>(&command)) {
        viewer.picking().set_lasso_mode(lasso->enabled);
        const char* state = lasso->enabled ? "active" : "inactive";
        auto& shared = ipc_state::get_lasso_state();
        {
            std::lock_guard lock(shared.mutex);
            shared.value = state;
        }
        print_line_out(std::string("[picking] Lasso mode: ") + state);
    } else if (std::holds_alternative<commands::cmd::UpdateLabels>(command)) {
        viewer.update_labels_for_frame(viewer.pick_camera());
    } else if (std::holds_alternative<commands::cmd::ClearSelection>(command)) {
        print_line_out("[picking] Clear selection requested");
    }
    return true;
}

}  // namespace qv::viewer
