/*
 * Words the errors for a NUL byte in a JSON text in the form of the parser's own messages. Both
 * entry points look for the first NUL and place it by line and column: bytes_after_document serves
 * a parse that succeeded, parse_failure_text one that failed.
 */
#include "foundation/util/json_text_end.hpp"

#include <cstddef>
#include <string>

namespace qv::foundation::util::json {

namespace {

// Line and column (from 1, the column in bytes) of the byte at `at`.
struct Place {
    std::size_t line = 1, column = 1;
};
Place place_of(std::string_view text, std::size_t at) {
    Place place;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++place.line;
            line_start = i + 1;
        }
    }
    place.column = at - line_start + 1;
    return place;
}

}  // namespace

std::optional<std::string> bytes_after_document(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    const Place place = place_of(text, nul);
    return nul_after_document(place.line, place.column);
}

std::string parse_failure_text(std::string_view text, std::string_view complaint) {
    const std::size_t nul = text.find('\0');
    // Both conditions matter: a syntax error found before the NUL keeps its own message, and a
    // text that is merely cut short has no NUL to name.
    if (nul == std::string_view::npos || !is_end_of_input_complaint(complaint)) return std::string(complaint);
    const Place place = place_of(text, nul);
    return nul_inside_document(place.line, place.column, nul);
}

bool is_end_of_input_complaint(std::string_view complaint) {
    // Matched as a substring, since the complaint carries its position and other words around this
    // phrase.
    return complaint.find("unexpected end of input") != std::string_view::npos;
}

std::string nul_inside_document(std::size_t line, std::size_t column, std::size_t offset) {
    return "[json.exception.parse_error.101] parse error at line " + std::to_string(line) + ", column " +
           std::to_string(column) + ": syntax error while parsing value - unexpected '<U+0000>' at byte offset " +
           std::to_string(offset) + "; a JSON text cannot hold a NUL byte";
}

std::string nul_after_document(std::size_t line, std::size_t column) {
    return "[json.exception.parse_error.101] parse error at line " + std::to_string(line) + ", column " +
           std::to_string(column) + ": syntax error while parsing value - unexpected '<U+0000>'; expected end of input";
}

}  // namespace qv::foundation::util::json
