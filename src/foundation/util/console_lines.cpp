/*
 * Sends text to the standard streams through one helper that writes and flushes; the line forms
 * build text and line feed as one string first, so both go out in a single fwrite.
 */
#include "foundation/util/console_lines.hpp"

#include <cstdio>
#include <string>

namespace qv::foundation::util {

namespace {

void write_whole(std::FILE* stream, std::string_view text) {
    // The length comes from the view, which need not end in a null byte.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

std::string with_line_feed(std::string_view line) {
    std::string text(line);
    text += '\n';
    return text;
}

}  // namespace

void write_stdout(std::string_view text) { write_whole(stdout, text); }
void write_stderr(std::string_view text) { write_whole(stderr, text); }
void print_line_out(std::string_view line) { write_stdout(with_line_feed(line)); }
void print_line_err(std::string_view line) { write_stderr(with_line_feed(line)); }

}  // namespace qv::foundation::util
