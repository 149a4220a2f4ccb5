/*
 * Words the faults of record decoding and narrows doubles to floats. A type or value fault joins
 * found_text's description of the value read to a phrase for what was wanted; a length fault joins
 * a count to such a phrase. The small builders at the end make phrases that fit that wanted
 * argument. No function keeps state between calls, so they can be called in any order.
 */
#include "foundation/json/record_texts.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/util/debug_text.hpp"

namespace qv::foundation::json {

namespace {

// The shortest digits that read back to the same double, written out in
// plain decimal (never an exponent, 2^64 as 18446744073709552000.0) and
// always with a fraction, so that the text cannot pass for an integer's.
std::string float_text(double value) {
    char buffer[64];
    // Scientific form puts one digit before the point, 12.5 as 1.25e+01, so the text splits at `e`
    // into digits and a power of ten. The value must be finite, since an infinity or NaN has no
    // such parts.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    const bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    std::string_view exponent_text = text.substr(e + 1);
    // from_chars accepts a minus sign but no plus, so without this step the `+03` of 1e+03 would
    // leave the exponent at 0.
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // The decimal point stands after `point` digits.
    const long point = static_cast<long>(exponent) + 1;
    std::string out = negative ? "-" : "";
    // Below 1 the point comes before all digits: 0.05 has digits 5 and exponent -2, so point is -1
    // and one zero goes in after `0.`.
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // Whole numbers are padded up to the point: 1000 has the single digit 1 and point 4, so
        // three zeros follow it. Zero has digit 0 and point 1, which gives 0.0.
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// Below this magnitude a double rounds to a finite float; from it on, to the
// float infinity (FLT_MAX plus half its unit in the last place, a tie that
// rounds to even, which is the infinity).
constexpr double kFloatOverflow = 0x1.ffffffp127;

}  // namespace

float nearest_float(double value) {
    // The range is tested before the cast because converting a double outside the float range is
    // undefined. NaN fails this comparison and passes through the cast as NaN.
    if (std::fabs(value) >= kFloatOverflow) {
        return std::signbit(value) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

namespace texts {

std::string found_text(const Value& value) {
    switch (value.kind) {
        case Kind::Null: return "null";
        case Kind::Boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Signed: return "integer `" + std::to_string(value.signed_integer) + "`";
        case Kind::Unsigned: return "integer `" + std::to_string(value.unsigned_integer) + "`";
        case Kind::Float: return "floating point `" + float_text(value.number) + "`";
        case Kind::String: return "string " + foundation::util::debug_quote(value.string);
        // For lists and objects only the kind is looked at, so a Value whose elements were never
        // read is enough here.
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "null";
}

std::string invalid_type(const Value& found, std::string_view wanted) {
    return "invalid type: " + found_text(found) + ", expected " + std::string(wanted);
}

std::string invalid_value(const Value& found, std::string_view wanted) {
    return "invalid value: " + found_text(found) + ", expected " + std::string(wanted);
}

std::string invalid_length(std::size_t count, std::string_view wanted) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(wanted);
}

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string unknown_field(std::string_view name, std::span<const std::string_view> members) {
    std::string text = "unknown field `" + std::string(name) + "`, ";
    if (members.empty()) return text + "there are no fields";
    text += "expected ";
    // Two names are joined by `or` alone; from three on, `one of` opens a list separated by
    // commas.
    if (members.size() > 2) text += "one of ";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) text += members.size() == 2 ? " or " : ", ";
        text += "`" + std::string(members[i]) + "`";
    }
    return text;
}

std::string array_of_length(std::size_t n) { return "an array of length " + std::to_string(n); }

std::string elements_in_sequence(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

std::string struct_with_elements(std::string_view type_name, std::size_t n) {
    return "struct " + std::string(type_name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace texts

}  // namespace qv::foundation::json
