// The plain-mode console: a thread that reads typed lines, turns each into
// viewer commands and hands them to the window loop.
#pragma once

#include <cstdio>
#include <functional>

#include "viewer/commands/viewer_cmd.hpp"
#include "foundation/util/console_lines.hpp"
#include "viewer/text_commands/line_syntax.hpp"

namespace qv::viewer::text_commands {

// Queues a command into the window loop and wakes it; false when no loop
// runs any more (the command is then dropped).
using CommandSender = std::function<bool(commands::ViewerCmd)>;

struct ConsoleStreams {
    std::FILE* input = stdin;
    TextWriter out = foundation::util::write_stdout;
    TextWriter err = foundation::util::write_stderr;
};

// The reader's whole life, on the calling thread: reads lines until end of
// input, a read error, a line that is not UTF-8 (one line on `err` says
// so) or a quit word ("quit", "exit", ":quit", ":exit" in any letter case
// on a line that is no command), which sends Quit once. Unknown lines
// print the command summary; refused ones a line on `err`. The input
// stream stays locked to this reader until it returns.
void run_console_reader(const CommandSender& send, const ConsoleStreams& streams = {});

// Starts the reader on standard input in a detached thread; nothing waits
// for it, and once the loop is gone its commands are dropped.
void spawn_stdin_reader(CommandSender send);

}  // namespace qv::viewer::text_commands
