/*
 * Tests the request for three record types and builds the command of the same name with
 * fields_from; other requests give nothing, and there is no error text because nothing is refused
 * here.
 */
#include "viewer/ipc/protocol/request_translation.hpp"

#include "viewer/commands/fields_from.hpp"

namespace qv::viewer::ipc::translate::transparency {

std::optional<ViewerCmd> to_viewer_cmd(const IpcRequest& request) {
    const auto& m = request.members;
    if (auto r = std::get_if<requests::SetOitEnabled>(&m)) return ViewerCmd{fields_from<cmd::SetOitEnabled>(*r)};
    if (auto r = std::get_if<requests::SetTaaEnabled>(&m)) return ViewerCmd{fields_from<cmd::SetTaaEnabled>(*r)};
    if (auto r = std::get_if<requests::SetTaaParams>(&m))
        return ViewerCmd{fields_from<cmd::SetTaaParams>(*r)};
    return std::nullopt;
}

}  // namespace qv::viewer::ipc::translate::transparency
