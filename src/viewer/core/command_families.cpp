// The family handler not written yet: it takes its commands and changes
// nothing. The scene, remote-control, label, picking and point-cloud
// families have files of their own.
#include "viewer/core/command_families.hpp"

#include "viewer/commands/command_route.hpp"

namespace qv::viewer {

namespace scene_review_command {
bool handle_cmd(Viewer&, const ViewerCmd& command) { return command_route(command) == CommandRoute::SceneReview; }
}  // namespace scene_review_command

}  // namespace qv::viewer
