// One decoded remote request: the command's index in the command table and
// its members, decoded into the command's record (remote_records.hpp), or
// nothing for a query the server answers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "foundation/core/result.hpp"
#include "viewer/ipc/protocol/remote_commands.hpp"
#include "viewer/ipc/protocol/remote_records.hpp"

namespace qv::viewer::ipc::protocol {

namespace requests {

// A command that carries nothing.
struct NoMembers {};

}  // namespace requests

namespace detail {

template <class Remote>
struct RequestMembers;
template <class... Remote>
struct RequestMembers<std::tuple<Remote...>> {
    using type = std::variant<requests::NoMembers, remote::RecordOf<Remote>...>;
};

}  // namespace detail

struct IpcRequest {
    std::size_t command = 0;
    detail::RequestMembers<RemoteCommands>::type members;
};

// Decodes one request text (surrounding whitespace already removed): the
// envelope, then the command's members, then the check that only whitespace
// follows. The failure is the text the client is answered with.
Result<IpcRequest, std::string> decode_ipc_request(std::string_view text);

}  // namespace qv::viewer::ipc::protocol
