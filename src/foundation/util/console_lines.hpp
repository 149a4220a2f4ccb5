// Text on the process's standard streams, each piece written whole and
// flushed at once: console output interleaves with the engine's other
// output and with the readers of tests and scripts.
#pragma once

#include <string_view>

namespace qv::foundation::util {

// The text exactly as given (a piece of several lines carries its own line
// feeds).
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// One line, with its line feed added.
void print_line_out(std::string_view line);
void print_line_err(std::string_view line);

}  // namespace qv::foundation::util
