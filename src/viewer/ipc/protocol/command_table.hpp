// The table of remote commands. A command's position here is its index, the
// order of the request alternatives and of the names listed to a client that
// misspells one, so entries are only ever appended.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::viewer::ipc {

inline constexpr std::size_t kCommandCount = 74;

// The "cmd" name (snake_case) and the alternative's name (CamelCase).
std::string_view command_name(std::size_t index);
std::string_view alternative_name(std::size_t index);

// The index of the command named exactly `name` (no case folding).
std::optional<std::size_t> find_command(std::string_view name);

// "unknown variant `X`, expected one of `get_stats`, `load_obj`, ...".
std::string unknown_command_text(std::string_view name);

// "Discriminant(N)", how logs name a request without printing it.
std::string discriminant_text(std::size_t index);

}  // namespace qv::viewer::ipc
