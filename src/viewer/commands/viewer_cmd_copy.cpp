// Copying a command: compiled alone, since over the command set's many
// alternatives these two members are the slowest code of the viewer to compile
// (see viewer_cmd.hpp).
#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer {

ViewerCmd::ViewerCmd(const ViewerCmd& other) = default;
ViewerCmd& ViewerCmd::operator=(const ViewerCmd& other) = default;

}  // namespace qv::viewer
