// Making, moving and destroying a command: compiled alone, apart from the
// copies, so the two build in parallel (see viewer_cmd.hpp).
#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer {

ViewerCmd::ViewerCmd() = default;
ViewerCmd::ViewerCmd(ViewerCmd&& other) noexcept(std::is_nothrow_move_constructible_v<ViewerCmdVariant>) = default;
ViewerCmd& ViewerCmd::operator=(ViewerCmd&& other) noexcept(std::is_nothrow_move_assignable_v<ViewerCmdVariant>) =
    default;
ViewerCmd::~ViewerCmd() = default;

}  // namespace qv::viewer
