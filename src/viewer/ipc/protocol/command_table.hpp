// The table of remote commands: the queries the server answers itself
// (server_queries.inc) and the viewer commands sent under their own names
// (remote_commands.hpp), each at the place its entry states, which is its
// index.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/ipc/protocol/remote_commands.hpp"

namespace qv::viewer::ipc::protocol {

#define QV_SERVER_QUERY(position, name, Alternative, reply, summary) +1
inline constexpr std::size_t kServerQueryCount = 0
#include "viewer/ipc/protocol/server_queries.inc"
    ;

inline constexpr std::size_t kCommandCount = kServerQueryCount + kRemoteCommandCount;

// Whether the command at this index is a query the server answers itself.
bool answered_by_server(std::size_t index);

// The "cmd" name (snake_case) and the alternative's name (CamelCase).
std::string_view command_name(std::size_t index);
std::string_view alternative_name(std::size_t index);

// The index of the command named exactly `name` (no case folding).
std::optional<std::size_t> find_command(std::string_view name);

// "unknown variant `X`, expected one of `get_stats`, `load_obj`, ...".
std::string unknown_command_text(std::string_view name);

// "Discriminant(N)", how logs name a request without printing it.
std::string discriminant_text(std::size_t index);

}  // namespace qv::viewer::ipc::protocol
