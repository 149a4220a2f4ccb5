#include "viewer/ipc/protocol/request_translation.hpp"

namespace qv::viewer::ipc::translate::transparency {

std::optional<ViewerCmd> to_viewer_cmd(const IpcRequest& request) {
    const auto& m = request.members;
    if (auto r = std::get_if<requests::SetOitEnabled>(&m)) return ViewerCmd{cmd::SetOitEnabled{r->enabled, r->mode}};
    if (auto r = std::get_if<requests::SetTaaEnabled>(&m)) return ViewerCmd{cmd::SetTaaEnabled{r->enabled}};
    if (auto r = std::get_if<requests::SetTaaParams>(&m))
        return ViewerCmd{cmd::SetTaaParams{r->history_weight, r->jitter_scale, r->enable_jitter}};
    return std::nullopt;
}

}  // namespace qv::viewer::ipc::translate::transparency
