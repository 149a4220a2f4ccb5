// The engine's JSON text reader into `foundation::json::Value`. The whole text must be
// one value with only whitespace around it; strings must be valid UTF-8 and
// their \u escapes whole code points (surrogates only in pairs). The nesting
// is measured with the engine's JSON nesting guard before anything is built,
// so the values that callers walk recursively stay within a fixed depth. The
// text is read by the engine's one JSON parser (text_reader.hpp) with the
// fault texts of the engine's stored formats.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"

namespace qv::foundation::json {

// A syntax fault, with the position (from 1, the column in bytes) where the
// reader stopped.
struct ParseError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;
    // "<message> at line L column C"; a nesting fault is its message alone.
    std::string text() const;
};

Result<Value, ParseError> parse(std::string_view text);

// The same for formats that allow fewer levels: more than `max_nesting`
// arrays and objects inside one another (the outermost counting as one) is
// the fault "recursion limit exceeded" on the bracket past the limit.
Result<Value, ParseError> parse_nested_within(std::string_view text, std::size_t max_nesting);

}  // namespace qv::foundation::json
