// One parsed JSON value. Objects are lists of (name, value) members in the
// order of the text, repeats included: decoders decide what a repeated name
// means, so the reader must not. Integer literals are kept as integers
// (negative ones as signed, the others as unsigned 64-bit); a literal with a
// fraction or exponent, or an integer beyond 64 bits, is a 64-bit float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::foundation::json {

enum class Kind { Null, Boolean, Signed, Unsigned, Float, String, Array, Object };

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t signed_integer = 0;
    std::uint64_t unsigned_integer = 0;
    double number = 0.0;
    std::string string;  // escapes decoded
    // Array elements, or the values of an object's members.
    std::vector<Value> elements;
    // An object's member names, one per element, in text order.
    std::vector<std::string> names;
    // Where the value starts in the text, both counted from 1; the column in
    // bytes from the start of the line.
    std::size_t line = 1;
    std::size_t column = 1;
    // Where it ends: the line and column of its last byte (a closing bracket,
    // a string's closing quote, a literal's or a number's last character).
    std::size_t end_line = 1;
    std::size_t end_column = 1;

    bool is_null() const noexcept { return kind == Kind::Null; }
    bool is_integer() const noexcept { return kind == Kind::Signed || kind == Kind::Unsigned; }
    bool is_number() const noexcept { return is_integer() || kind == Kind::Float; }
    // The number as a double (integers converted to the nearest double).
    double as_double() const noexcept;
};

}  // namespace qv::foundation::json
