// The console words that the command list gives (its QV_TYPED lines): each
// a word, how its argument reads and its usage, made into that command.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/text_commands/line_syntax.hpp"

namespace qv::viewer::text_commands {

// Takes a normalised line. Nothing when it names none of the list's words;
// otherwise its commands, empty when the argument does not read (after the
// usage line for a setting).
std::optional<std::vector<commands::ViewerCmd>> parse_typed_word(std::string_view line, const TextWriter& out);

}  // namespace qv::viewer::text_commands
