// The viewer's typed command language: one line in, its commands out. The
// console, the start-up texts and the command-line front end all go
// through translate_text_command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/util/console_lines.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/text_commands/line_syntax.hpp"

namespace qv::viewer::text_commands {

// Refused (the error's message is the text), not a command (nothing), or
// the line's commands in order, possibly none (an argument was missing or
// unreadable, or a usage line was printed).
using TextCommandOutcome = Result<std::optional<std::vector<commands::ViewerCmd>>>;

// Never blocks and never touches the viewer. Its only effects are the
// usage and warning lines it writes to `out` and the terrain path test.
// Any thread may call it; it keeps nothing between lines.
TextCommandOutcome translate_text_command(std::string_view line, const TextWriter& out = foundation::util::write_stdout);

// Each text in order: a refused text ends the parse with its error (the
// commands gathered so far are dropped); a text that is no command is
// skipped (the console's quit words among them).
Result<std::vector<commands::ViewerCmd>> parse_initial_commands(const std::vector<std::string>& texts,
                                                      const TextWriter& out = foundation::util::write_stdout);

}  // namespace qv::viewer::text_commands
