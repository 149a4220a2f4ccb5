// The family handlers not written yet: they take their commands and change
// nothing. The scene, remote-control and point-cloud families have files of
// their own.
#include "viewer/core/command_families.hpp"

#include "viewer/commands/command_route.hpp"

namespace qv::viewer {

namespace labels_command {
bool handle_cmd(Viewer&, const ViewerCmd& command) { return command_route(command) == CommandRoute::Labels; }
}  // namespace labels_command

namespace scene_review_command {
bool handle_cmd(Viewer&, const ViewerCmd& command) { return command_route(command) == CommandRoute::SceneReview; }
}  // namespace scene_review_command

}  // namespace qv::viewer
