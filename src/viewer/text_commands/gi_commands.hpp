// The global-illumination words of the command language with a syntax of
// their own: the ":gi" switch line, the SSR preset and the ":viz gi" view
// (the GI seed and the SSAO, SSGI, SSR and composite-weight settings are
// words of the command list, typed_words.hpp).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/text_commands/line_syntax.hpp"

namespace qv::viewer::text_commands {

// Takes a normalised line. Nothing when it holds no GI word (the language
// goes on with its other words); otherwise its commands, empty after a
// printed usage or error line.
std::optional<std::vector<commands::ViewerCmd>> parse_gi_command(std::string_view line, const TextWriter& out);

// The GI view, given the line's tokens with the leading colons removed
// ("viz", "gi", and the mode if any).
std::vector<commands::ViewerCmd> parse_gi_viz_command(const std::vector<std::string_view>& tokens, const TextWriter& out);

}  // namespace qv::viewer::text_commands
