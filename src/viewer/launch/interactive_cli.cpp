// Running the viewer from a command line, apart from reading one: reading
// needs only the command language, running needs the window.
#include "viewer/launch/command_line.hpp"

#include <string_view>

#include "foundation/util/console_lines.hpp"
#include "viewer/text_commands/initial_commands.hpp"
#include "viewer/window/plain_loop.hpp"

namespace qv::viewer::launch {

Result<void> run_interactive_viewer_cli_with_args(const std::vector<std::string>& args) {
    auto launch = read_command_line(args, [](std::string_view text) { foundation::util::write_stderr(text); });
    if (!launch) return unexpected(std::move(launch).error());
    text_commands::set_initial_commands(std::move(launch->start_up_texts));
    if (launch->ipc) return window::run_viewer_with_ipc(launch->config, *launch->ipc);
    return window::run_viewer(launch->config);
}

}  // namespace qv::viewer::launch
