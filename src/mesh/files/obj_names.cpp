/*
 * Walks names one UTF-8 character at a time, either to stop at the first control or white space
 * character and report the whole name in quotes, or to replace white space. A byte that does not
 * decode is stepped over as a single unit, so the walk goes on behind it.
 */
#include "mesh/files/obj_names.hpp"

#include <cstdio>
#include <string>

#include "foundation/util/unicode_text.hpp"

namespace qv::mesh::files {

namespace {

// Meant for decoded characters, not bytes: 0x80 to 0x9F also occur as continuation bytes of
// ordinary letters, as in C3 80 for "À", which must not count as a control character.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The name between double quotes, with its control characters, quotes and
// backslashes escaped so that the message shows them instead of acting on
// them.
std::string quoted(std::string_view name) {
    std::string out = "\"";
    std::size_t at = 0;
    while (at < name.size()) {
        const auto code = foundation::util::decode_utf8_at(name, at);
        const std::size_t length = code ? code->length : 1;
        // Without the unsigned cast a signed char such as 0xFF would widen to 0xFFFFFFFF; with it
        // the byte is shown as \xff.
        const char32_t c = code ? code->value : static_cast<unsigned char>(name[at]);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') (out += '\\') += static_cast<char>(c);
        else if (is_control(c) || !code) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, c > 0xFF ? "\\u%04x" : "\\x%02x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(name.substr(at, length));
        }
        at += length;
    }
    return out + "\"";
}

}  // namespace

std::optional<Error> refuse_control_characters(std::string_view name) {
    std::size_t at = 0;
    while (at < name.size()) {
        const auto code = foundation::util::decode_utf8_at(name, at);
        if (code && is_control(code->value))
            return Error::invalid_argument("OBJ names must not contain control characters: " + quoted(name));
        at += code ? code->length : 1;
    }
    return std::nullopt;
}

std::optional<Error> refuse_white_space(std::string_view name) {
    std::size_t at = 0;
    while (at < name.size()) {
        const auto code = foundation::util::decode_utf8_at(name, at);
        if (code && foundation::util::is_white_space(code->value))
            return Error::invalid_argument("OBJ names must not contain white space: " + quoted(name));
        at += code ? code->length : 1;
    }
    return std::nullopt;
}

// Replaces by character, not by byte or by run: the two bytes of a no-break space become one "_",
// while two spaces in a row become "__".
std::string white_space_to_underscores(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t at = 0;
    while (at < name.size()) {
        const auto code = foundation::util::decode_utf8_at(name, at);
        const std::size_t length = code ? code->length : 1;
        if (code && foundation::util::is_white_space(code->value)) out += '_';
        else out.append(name.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace qv::mesh::files
