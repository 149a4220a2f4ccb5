// The viewer commands that are remote commands in their own right: those
// whose list entry names them (QV_REMOTE in command_list.inc). Each stands
// in the table of remote commands at the place its entry states, among the
// queries the server answers itself (server_queries.inc), so the indices and
// names a client already knows stay where they are.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer::ipc::protocol {

template <class Command>
concept RemoteCommand = requires {
    { Command::kRemoteName } -> std::convertible_to<std::string_view>;
};

namespace detail {

template <class... Commands>
auto remote_of(std::variant<Commands...>*)
    -> decltype(std::tuple_cat(
        std::declval<std::conditional_t<RemoteCommand<Commands>, std::tuple<Commands>, std::tuple<>>>()...));

}  // namespace detail

// The remote commands of the command list, as a std::tuple of their types.
using RemoteCommands = decltype(detail::remote_of(static_cast<commands::ViewerCmdVariant*>(nullptr)));

inline constexpr std::size_t kRemoteCommandCount = std::tuple_size_v<RemoteCommands>;

}  // namespace qv::viewer::ipc::protocol
