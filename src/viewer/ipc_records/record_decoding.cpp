/*
 * Converts parsed JSON values to C++ scalars and words the errors for those that do not fit. Each
 * decoder checks the value's kind first and its range second: a wrong kind gives invalid_type, a
 * number out of range invalid_value, and both describe the offending value through found_text. The
 * narrower unsigned decoders share decode_unsigned and differ in limit and type name. Nothing here
 * keeps state, so the functions can be called in any order.
 */
#include "viewer/ipc_records/record_decoding.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/util/debug_text.hpp"

namespace qv::viewer::ipc {

namespace {

// The shortest digits that read back to the same double, written out in
// plain decimal (never an exponent, 2^64 as 18446744073709552000.0) and
// always with a fraction, so that the text cannot pass for an integer's.
std::string float_text(double value) {
    // Scientific form is one digit, an optional fraction and an exponent, so the shortest digits
    // of any finite double fit with room to spare.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    const bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    // Only the digits are kept; the point is placed anew from the exponent. 1234.5 prints as
    // "1.2345e+03", which leaves "12345" and exponent 3.
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    std::string_view exponent_text = text.substr(e + 1);
    // from_chars takes a minus sign but not a plus, so "+03" would fail to parse and leave the
    // exponent at 0.
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // The decimal point stands after `point` digits.
    const long point = static_cast<long>(exponent) + 1;
    std::string out = negative ? "-" : "";
    // Below one: 0.05 is "5e-02", so `point` is -1 and one zero goes between "0." and "5".
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // Whole numbers: 1e20 has the single digit "1" and `point` 21, so 20 zeros and ".0"
        // follow. Zero itself has `point` 1 and comes out as "0.0".
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        // The point falls inside the digits: "12345" with `point` 4 gives "1234.5".
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// Below this magnitude a double rounds to a finite float; from it on, to the
// float infinity (FLT_MAX plus half its unit in the last place, a tie that
// rounds to even, which is the infinity).
constexpr double kFloatOverflow = 0x1.ffffffp127;

}  // namespace

// The language leaves a cast undefined when the value lies outside float's range, so large
// magnitudes are turned into an infinity of the same sign by hand. 1e39 becomes infinity, while
// 1e38 takes the plain cast.
float nearest_float(double value) {
    if (std::fabs(value) >= kFloatOverflow) {
        return std::signbit(value) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

std::string found_text(const json::Value& value) {
    switch (value.kind) {
        case json::Kind::Null: return "null";
        case json::Kind::Boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
        case json::Kind::Signed: return "integer `" + std::to_string(value.signed_integer) + "`";
        case json::Kind::Unsigned: return "integer `" + std::to_string(value.unsigned_integer) + "`";
        case json::Kind::Float: return "floating point `" + float_text(value.number) + "`";
        case json::Kind::String: return "string " + util::debug_quote(value.string);
        case json::Kind::Array: return "sequence";
        case json::Kind::Object: return "map";
    }
    // Reached only if `kind` holds none of the enumerators above.
    return "null";
}

// For a value of the wrong kind: 1.0 given for a u8 reads "invalid type: floating point `1.0`,
// expected u8".
std::string invalid_type(const json::Value& found, std::string_view wanted) {
    return "invalid type: " + found_text(found) + ", expected " + std::string(wanted);
}

// For a value of a fitting kind but outside the range: 300 given for a u8 reads "invalid value:
// integer `300`, expected u8".
std::string invalid_value(const json::Value& found, std::string_view wanted) {
    return "invalid value: " + found_text(found) + ", expected " + std::string(wanted);
}

std::string invalid_length(std::size_t count, std::string_view wanted) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(wanted);
}

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string array_of_length(std::size_t n) { return "an array of length " + std::to_string(n); }

std::string elements_in_sequence(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

std::string struct_with_elements(std::string_view type_name, std::size_t n) {
    return "struct " + std::string(type_name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Arrays and objects are recognised by their opening character and not parsed, which spares
// building a large value just to name it in an error. The result then carries its kind and nothing
// else: enough for found_text, but its elements must not be read from it.
json::Value scalar_or_kind(const json::CheckedText& text, std::size_t at, std::size_t depth) {
    const char opening = text.opening(at);
    if (opening != '[' && opening != '{') return text.value(at, depth);
    json::Value kind;
    kind.kind = opening == '[' ? json::Kind::Array : json::Kind::Object;
    return kind;
}

Decoded<bool> decode_bool(const json::Value& value) {
    if (value.kind != json::Kind::Boolean) return unexpected(invalid_type(value, "a boolean"));
    return value.boolean;
}

Decoded<float> decode_f32(const json::Value& value) {
    switch (value.kind) {
        // Integers convert directly, so the float is the nearest one to the
        // integer itself and not to a double rounded from it.
        case json::Kind::Signed: return static_cast<float>(value.signed_integer);
        // For example 2^60 + 2^36 + 1 lies just above the midpoint of two floats and rounds up to
        // 2^60 + 2^37; a double would first drop the 1 and the tie would then go down to 2^60.
        case json::Kind::Unsigned: return static_cast<float>(value.unsigned_integer);
        case json::Kind::Float: return nearest_float(value.number);
        default: return unexpected(invalid_type(value, "f32"));
    }
}

Decoded<double> decode_f64(const json::Value& value) {
    // Integers are accepted as well as floats; those beyond 2^53 may lose their low digits in a
    // double.
    if (!value.is_number()) return unexpected(invalid_type(value, "f64"));
    return value.as_double();
}


Decoded<std::int32_t> decode_i32(const json::Value& value) {
    constexpr std::string_view kWanted = "i32";
    if (value.kind == json::Kind::Unsigned) {
        // Compared at 64 bits, before the cast: 2147483648 is refused here instead of wrapping to
        // a negative number.
        if (value.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return unexpected(invalid_value(value, kWanted));
        return static_cast<std::int32_t>(value.unsigned_integer);
    }
    if (value.kind == json::Kind::Signed) {
        // Only the lower bound is tested, so this relies on non-negative integers arriving as
        // Unsigned, as decode_unsigned does too.
        if (value.signed_integer < std::numeric_limits<std::int32_t>::min())
            return unexpected(invalid_value(value, kWanted));
        return static_cast<std::int32_t>(value.signed_integer);
    }
    return unexpected(invalid_type(value, kWanted));
}

namespace {

// `max` is inclusive, and callers may narrow the result without a further check because it never
// exceeds that limit.
Decoded<std::uint64_t> decode_unsigned(const json::Value& value, std::uint64_t max, std::string_view wanted) {
    if (value.kind == json::Kind::Unsigned) {
        if (value.unsigned_integer > max) return unexpected(invalid_value(value, wanted));
        return value.unsigned_integer;
    }
    // An integer of the Signed kind is a number of the wrong range, not of the wrong type: -1 for
    // a u16 reads "invalid value: integer `-1`, expected u16".
    if (value.kind == json::Kind::Signed) return unexpected(invalid_value(value, wanted));
    return unexpected(invalid_type(value, wanted));
}

}  // namespace

Decoded<std::uint32_t> decode_u32(const json::Value& value) {
    auto decoded = decode_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!decoded) return unexpected(std::move(decoded).error());
    return static_cast<std::uint32_t>(*decoded);
}

Decoded<std::uint16_t> decode_u16(const json::Value& value) {
    auto decoded = decode_unsigned(value, std::numeric_limits<std::uint16_t>::max(), "u16");
    if (!decoded) return unexpected(std::move(decoded).error());
    return static_cast<std::uint16_t>(*decoded);
}

Decoded<std::uint8_t> decode_u8(const json::Value& value) {
    auto decoded = decode_unsigned(value, std::numeric_limits<std::uint8_t>::max(), "u8");
    if (!decoded) return unexpected(std::move(decoded).error());
    return static_cast<std::uint8_t>(*decoded);
}

Decoded<std::uint64_t> decode_u64(const json::Value& value) {
    return decode_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

// Takes the full 64-bit range whatever the width of the platform's size_t; only the type name in
// the errors differs from decode_u64.
Decoded<std::uint64_t> decode_usize(const json::Value& value) {
    return decode_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "usize");
}

Decoded<std::string> decode_string(const json::Value& value) {
    if (value.kind != json::Kind::String) return unexpected(invalid_type(value, "a string"));
    return value.string;
}

}  // namespace qv::viewer::ipc
