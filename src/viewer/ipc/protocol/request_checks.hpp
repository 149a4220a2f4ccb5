// The checks translation runs on a remote command's fields before anything
// reaches the viewer (QV_WIRE_CHECK in command_list.inc): each gives the
// text the request is refused with, or nothing.
#pragma once

#include <optional>
#include <string>

namespace qv::viewer::ipc::protocol {

// A terrain sun's source, when given, is one the viewer knows.
std::optional<std::string> check_terrain_sun_source(const std::optional<std::string>& source);

}  // namespace qv::viewer::ipc::protocol
