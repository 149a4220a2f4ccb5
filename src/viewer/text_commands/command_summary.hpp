// The console's help: printed, whole, for a typed line that is no command.
#pragma once

#include <string_view>

namespace qv::viewer::text_commands {

// Seventeen lines, each ended by a line feed.
std::string_view command_summary() noexcept;

}  // namespace qv::viewer::text_commands
