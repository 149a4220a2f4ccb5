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
// The requests the command list names for a command (its QV_SENT lines),
// their members copied into the command's fields of the same names, and the
// commands sent under their own names (QV_REMOTE), copied as they are.
// Never fails; nothing for any other request.
std::optional<commands::ViewerCmd> to_viewer_cmd(const IpcRequest& request);
}  // namespace translate::sent

namespace translate::terrain {
// The terrain commands with members: the raster test of load_terrain, the
// sun-source check and the scatter batch mapping may refuse the request;
// set_terrain_pbr fills in the defaults of the sub-records it gives.
std::optional<Translation> to_viewer_cmd(const IpcRequest& request);
}  // namespace translate::terrain

namespace translate::scene_review {
// set_scene_review_state (mapped and validated, so it may be refused),
// apply_scene_variant and set_review_layer_visible (copied across).
std::optional<Translation> to_viewer_cmd(const IpcRequest& request);
}  // namespace translate::scene_review

// What translation needs to know of the run: the folder remote snapshots
// are confined to (empty: the working directory at the call).
struct TranslationContext {
    std::filesystem::path output_dir;
};

// A snapshot's path is resolved below the output folder, or the request is
// refused (see snapshot_path.hpp).
Translation ipc_request_to_viewer_cmd(const IpcRequest& request, const TranslationContext& context = {});

}  // namespace qv::viewer::ipc::protocol
