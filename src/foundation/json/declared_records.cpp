/*
 * Converts single parsed JSON values to C++ scalars and strings, returning either the value or a
 * failure text. Nothing is coerced between booleans, numbers and strings. The integer decoders
 * separate two failures: a value of the wrong kind is an invalid type, while an integer outside
 * the target's range is an invalid value.
 */
#include "foundation/json/declared_records.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace qv::foundation::json::declared {

Decoded<bool> decode_bool(const Value& value) {
    if (value.kind != Kind::Boolean) return unexpected(invalid_type(value, "a boolean"));
    return value.boolean;
}

// Precision may be lost but no integer is refused: 16777217 lies halfway between two floats and
// becomes 16777216 under the usual rounding to even.
Decoded<float> decode_f32(const Value& value) {
    switch (value.kind) {
        // Integers convert directly, so the float is the nearest one to the
        // integer itself and not to a double rounded from it.
        case Kind::Signed: return static_cast<float>(value.signed_integer);
        case Kind::Unsigned: return static_cast<float>(value.unsigned_integer);
        case Kind::Float: return nearest_float(value.number);
        default: return unexpected(invalid_type(value, "f32"));
    }
}

Decoded<double> decode_f64(const Value& value) {
    if (!value.is_number()) return unexpected(invalid_type(value, "f64"));
    return value.as_double();
}

Decoded<std::int32_t> decode_i32(const Value& value) {
    constexpr std::string_view kWanted = "i32";
    if (value.kind == Kind::Unsigned) {
        // The comparison is made in 64 bits before narrowing. 2147483647 passes and 2147483648 is
        // refused, where the cast alone would turn it into a negative number.
        if (value.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return unexpected(invalid_value(value, kWanted));
        return static_cast<std::int32_t>(value.unsigned_integer);
    }
    if (value.kind == Kind::Signed) {
        // Only the lower bound is tested, which relies on non-negative integers arriving as
        // Unsigned. -2147483648 passes and -2147483649 is refused.
        if (value.signed_integer < std::numeric_limits<std::int32_t>::min())
            return unexpected(invalid_value(value, kWanted));
        return static_cast<std::int32_t>(value.signed_integer);
    }
    return unexpected(invalid_type(value, kWanted));
}

namespace {

// Shared by the unsigned decoders; the wanted name serves only the failure text, while max alone
// sets the range.
Decoded<std::uint64_t> decode_unsigned(const Value& value, std::uint64_t max, std::string_view wanted) {
    if (value.kind == Kind::Unsigned) {
        if (value.unsigned_integer > max) return unexpected(invalid_value(value, wanted));
        return value.unsigned_integer;
    }
    // A signed integer is still an integer, so it is reported as a bad value. A Float falls
    // through to the type failure, even if it holds a whole number.
    if (value.kind == Kind::Signed) return unexpected(invalid_value(value, wanted));
    return unexpected(invalid_type(value, wanted));
}

}  // namespace

Decoded<std::uint32_t> decode_u32(const Value& value) {
    auto decoded = decode_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!decoded) return unexpected(std::move(decoded).error());
    return static_cast<std::uint32_t>(*decoded);
}

Decoded<std::uint16_t> decode_u16(const Value& value) {
    auto decoded = decode_unsigned(value, std::numeric_limits<std::uint16_t>::max(), "u16");
    if (!decoded) return unexpected(std::move(decoded).error());
    return static_cast<std::uint16_t>(*decoded);
}

Decoded<std::uint8_t> decode_u8(const Value& value) {
    auto decoded = decode_unsigned(value, std::numeric_limits<std::uint8_t>::max(), "u8");
    if (!decoded) return unexpected(std::move(decoded).error());
    // The cast loses nothing, since the range was checked first: 255 passes and 256 has already
    // been refused.
    return static_cast<std::uint8_t>(*decoded);
}

Decoded<std::uint64_t> decode_u64(const Value& value) {
    return decode_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Decoded<std::uint64_t> decode_usize(const Value& value) {
    return decode_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "usize");
}

Decoded<std::string> decode_string(const Value& value) {
    if (value.kind != Kind::String) return unexpected(invalid_type(value, "a string"));
    return value.string;
}

}  // namespace qv::foundation::json::declared
