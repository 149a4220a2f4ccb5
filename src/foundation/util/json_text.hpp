// Compact JSON writing for records that are hashed or stored, so the text
// is exact: no whitespace, members in the order given, only the escapes JSON
// requires, every other character as its UTF-8 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace qv::foundation::util::json {

// A JSON string: quotes around the text; \" \\ \b \t \n \f \r; other
// characters below U+0020 as \u00xx (lower-case digits); bytes from 0x20 on
// copied unchanged.
std::string quote(std::string_view text);
std::string unsigned_number(std::uint64_t value);
std::string signed_number(std::int64_t value);
// Shortest text that reads back as the same double, with ".0" kept on whole
// numbers; nothing for NaN or an infinity, which JSON cannot hold.
std::optional<std::string> double_number(double value);
// The same for a 32-bit float: the shortest text that reads back as the same
// float (not the double's digits, which would show the float's binary noise).
std::optional<std::string> float_number(float value);
// The same, with null for a number JSON cannot hold (how replies carry NaN).
std::string number_or_null(double value);
std::string number_or_null(float value);

// Builds an object from members given in order, values already JSON text.
class ObjectWriter {
public:
    ObjectWriter& member(std::string_view name, std::string_view json_value);
    std::string finish();

private:
    std::string text_ = "{";
};

// Builds an array from JSON texts in order.
class ArrayWriter {
public:
    ArrayWriter& item(std::string_view json_value);
    std::string finish();

private:
    std::string text_ = "[";
};

// A fixed-size array of numbers: unsigned integers as they are, floats by
// number_or_null in their own precision.
template <class T, std::size_t N>
std::string number_array(const std::array<T, N>& values) {
    ArrayWriter array;
    for (const T& v : values) {
        if constexpr (std::is_floating_point_v<T>)
            array.item(number_or_null(v));
        else
            array.item(unsigned_number(v));
    }
    return array.finish();
}

}  // namespace qv::foundation::util::json
