// Turning a decoded request into the viewer command that carries it: nothing
// for the queries the server thread answers itself, a viewer command holding
// copies of the members, or the text the request is refused with. The
// request is only read, so the server can still use it for the reply.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/core/result.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc/protocol/ipc_request.hpp"

namespace qv::viewer::ipc::protocol {

using Translation = Result<std::optional<commands::ViewerCmd>, std::string>;

namespace translate::sent {
// The remote viewer commands (QV_REMOTE in the command list): a command that
// is its own record as it is; one with fields sent as other types made of
// its record, each such field mapped (QV_WIRE_FORM); then the entry's checks
// (QV_WIRE_CHECK) run. A mapping or a check may refuse the request; nothing
// for a query the server answers.
std::optional<Translation> to_viewer_cmd(const IpcRequest& request);
}  // namespace translate::sent

// What translation needs to know of the run: the folder remote snapshots
// are confined to (empty: the working directory at the call).
struct TranslationContext {
    std::filesystem::path output_dir;
};

// A snapshot's path is resolved below the output folder, or the request is
// refused (see snapshot_path.hpp).
Translation ipc_request_to_viewer_cmd(const IpcRequest& request, const TranslationContext& context = {});

}  // namespace qv::viewer::ipc::protocol
