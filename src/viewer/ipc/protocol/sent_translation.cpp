#include "viewer/ipc/protocol/request_translation.hpp"

#include "viewer/commands/fields_from.hpp"

namespace qv::viewer::ipc::protocol::translate::sent {

// Members are copied as sent, unset ones left unset: the viewer limits,
// checks and defaults them itself. A command sent under its own name is
// its own record.
std::optional<commands::ViewerCmd> to_viewer_cmd(const IpcRequest& request) {
    const auto& members = request.members;
#define QV_COMMAND(Name, Route, Layout) { using Command [[maybe_unused]] = commands::cmd::Name;
#define QV_SENT(Request)                                                 \
    if (const auto* sent = std::get_if<requests::Request>(&members))     \
        return commands::ViewerCmd{commands::fields_from<Command>(*sent)};
#define QV_REMOTE(name, Alternative, position)                        \
    if (const auto* sent = std::get_if<Command>(&members)) return commands::ViewerCmd{*sent};
#define QV_COMMAND_END }
#include "viewer/commands/command_list.inc"
    return std::nullopt;
}

}  // namespace qv::viewer::ipc::protocol::translate::sent
