// The family handlers as far as the viewer has them: the scene family takes
// snapshots, the IPC family places the look-at camera; every other command of
// a family is taken and changes nothing yet. The label, picking and
// point-cloud families have files of their own.
#include "viewer/core/command_families.hpp"

#include <variant>

#include "viewer/commands/command_route.hpp"
#include "viewer/core/sky_commands.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace scene_command {
bool handle_cmd(Viewer& viewer, const ViewerCmd& command) {
    if (command_route(command) != CommandRoute::Scene) return false;
    if (const auto* snapshot = std::get_if<cmd::Snapshot>(&command))
        viewer.request_snapshot(snapshot->path.value_or("snapshot.png"));
    apply_sky_command(viewer.sky_settings(), command);
    return true;
}
}  // namespace scene_command

namespace scene_review_command {
bool handle_cmd(Viewer&, const ViewerCmd& command) { return command_route(command) == CommandRoute::SceneReview; }
}  // namespace scene_review_command

namespace ipc_command {
bool handle_cmd(Viewer& viewer, const ViewerCmd& command) {
    if (command_route(command) != CommandRoute::Ipc) return false;
    if (const auto* look_at = std::get_if<cmd::SetCamLookAt>(&command)) {
        if (auto error = viewer.camera_controller().set_look_at(viewer.prospective_frame_anchor(),
                                                                math::from_array(look_at->eye),
                                                                math::from_array(look_at->target),
                                                                math::from_array(look_at->up)))
            viewer.reject_command(error->text());
    }
    return true;
}
}  // namespace ipc_command

}  // namespace qv::viewer
