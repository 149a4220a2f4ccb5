// The viewer's command line. It has no interpreter of its own: the GI flags
// and most viewer flags become start-up texts of the command language, read
// by the one parser before the viewer starts; only the window size, the
// field of view and the IPC endpoint act directly. Arguments that are no
// flag are stepped over without a message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "viewer/core/viewer_config.hpp"
#include "viewer/text_commands/line_syntax.hpp"
#include "viewer/window/ipc_loop.hpp"

namespace qv::viewer::launch {

// What a command line asks for: the start-up texts (GI texts first), the
// window's settings, and the IPC endpoint when an IPC flag chose that mode.
struct CommandLineLaunch {
    std::vector<std::string> start_up_texts;
    ViewerConfig config;
    std::optional<window::IpcListenConfig> ipc;
};

// Reads the arguments (no program name first). Clamp lines go to `err`. A
// GI flag that cannot be read fails with the invalid-argument error
// "[quarvex CLI] error parsing GI flags: ..."; an --ipc-port without a value
// or with one that is no port number from 0 to 65535 with
// "[quarvex CLI] missing value for --ipc-port" or
// "[quarvex CLI] invalid port value '<value>' for --ipc-port; expected an
// integer from 0 to 65535". A failure stores and starts nothing.
Result<CommandLineLaunch> read_command_line(const std::vector<std::string>& args, const text_commands::TextWriter& err);

// Reads the arguments, stores the start-up texts when the process has none
// yet, and runs the viewer in plain or IPC mode on the calling thread;
// the run's error comes back unchanged.
Result<void> run_interactive_viewer_cli_with_args(const std::vector<std::string>& args);

}  // namespace qv::viewer::launch
