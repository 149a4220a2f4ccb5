// The family handlers the dispatcher offers commands to. Each returns true
// when the command is of its family (whether or not applying it succeeded; a
// refusal goes through Viewer::reject_command) and false, leaving the command
// untouched, when it is not.
#pragma once

#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer {

class Viewer;

// The screen-space GI settings, queries and status, which the dispatcher
// applies in place: always of its route, never refused.
namespace gi_command {
void apply(Viewer& viewer, const commands::ViewerCmd& command);
}
// Transparency and temporal anti-aliasing, also applied in place.
namespace oit_taa_command {
void apply(Viewer& viewer, const commands::ViewerCmd& command);
}
// The terrain, raster overlay and vector overlay commands, applied in
// place (refusals through Viewer::reject_command).
namespace terrain_command {
void apply(Viewer& viewer, const commands::ViewerCmd& command);
}
namespace raster_overlay_command {
void apply(Viewer& viewer, const commands::ViewerCmd& command);
}
namespace vector_overlay_command {
void apply(Viewer& viewer, const commands::ViewerCmd& command);
// After the render anchor moved: every layer packed again against it, and
// the picking structures rebuilt from the new positions.
void reanchor(Viewer& viewer);
}
namespace scene_command {
bool handle_cmd(Viewer& viewer, const commands::ViewerCmd& command);
}
namespace ipc_command {
bool handle_cmd(Viewer& viewer, const commands::ViewerCmd& command);
}
namespace pointcloud_command {
bool handle_cmd(Viewer& viewer, const commands::ViewerCmd& command);
}

}  // namespace qv::viewer
