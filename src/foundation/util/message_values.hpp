// How values are written into the messages of the path tracers and their
// bindings (and into the texts their certificates record), one way for all
// of them: numbers in the shortest plain decimal that reads back at the
// value's own precision (a 32-bit value as a 32-bit float: 0.1f is "0.1"),
// never in exponent form, "-0", "NaN", "inf" and "-inf"; texts quoted with
// their quotes, backslashes and control characters escaped; pairs of
// integers in parentheses and lists of dimensions in brackets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qv::foundation::util {

std::string message_value(float value);
std::string message_value(double value);
std::string message_value(std::int64_t value);
std::string message_value(std::uint64_t value);

// "\"a\\\"b\"": backslash, double quote, tab, carriage return, line feed and
// NUL as \\, \", \t, \r, \n and \0; every other control character (C0, DEL
// and C1) as \u{hex} in lower case without leading zeros; single quotes and
// all other characters as they are.
std::string message_quoted(std::string_view text);

// "(64, 0)".
std::string message_pair(std::int64_t first, std::int64_t second);
// "[300, 400, 2]".
std::string message_dimensions(std::initializer_list<std::uint64_t> dimensions);

}  // namespace qv::foundation::util
