// One decoded remote request: the command's index in the command table and
// its members, decoded into the command's record (or nothing, for a command
// without members); a viewer command sent under its own name is its own
// record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "foundation/core/result.hpp"
#include "viewer/ipc/protocol/remote_commands.hpp"
#include "viewer/ipc/protocol/scene_review_requests.hpp"
#include "viewer/ipc/protocol/terrain_requests.hpp"

namespace qv::viewer::ipc::protocol {

namespace requests {

// A command that carries nothing.
struct NoMembers {};

}  // namespace requests

namespace detail {

template <class Listed, class Remote>
struct WithRemote;
template <class... Listed, class... Remote>
struct WithRemote<std::variant<Listed...>, std::tuple<Remote...>> {
    using type = std::variant<Listed..., Remote...>;
};

#define QV_IPC_ALTERNATIVE_Members(Alternative) , requests::Alternative
#define QV_IPC_ALTERNATIVE_NoMembers(Alternative)
#define QV_IPC_COMMAND(position, name, Alternative, kind) QV_IPC_ALTERNATIVE_##kind(Alternative)
using ListedMembers = std::variant<requests::NoMembers
#include "viewer/ipc/protocol/ipc_command_list.inc"
#undef QV_IPC_ALTERNATIVE_Members
#undef QV_IPC_ALTERNATIVE_NoMembers
                                   >;

}  // namespace detail

struct IpcRequest {
    std::size_t command = 0;
    detail::WithRemote<detail::ListedMembers, RemoteCommands>::type members;
};

// Decodes one request text (surrounding whitespace already removed): the
// envelope, then the command's members, then the check that only whitespace
// follows. The failure is the text the client is answered with.
Result<IpcRequest, std::string> decode_ipc_request(std::string_view text);

}  // namespace qv::viewer::ipc::protocol
