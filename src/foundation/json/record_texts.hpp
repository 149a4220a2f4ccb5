// The words of the faults a decoder of fixed record layouts meets, shared
// by every such decoder so that each fault reads the same wherever it is
// found: what was found ("integer `5`"), what was wanted ("struct Tile with
// 7 elements"), and the fault sentences built from them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "foundation/json/json_value.hpp"

namespace qv::foundation::json {

// The float nearest to a double; beyond the float range, the infinity of
// its sign.
float nearest_float(double value);

namespace texts {

// The found value as failure texts show it: "null", "boolean `true`",
// "integer `-1`", "floating point `1000.0`", "string \"5\"", "sequence", "map".
std::string found_text(const Value& value);
// "invalid type: <found>, expected <wanted>", and the same for a value.
std::string invalid_type(const Value& found, std::string_view wanted);
std::string invalid_value(const Value& found, std::string_view wanted);
// "invalid length N, expected <wanted>".
std::string invalid_length(std::size_t count, std::string_view wanted);
// "duplicate field `name`", "missing field `name`".
std::string duplicate_field(std::string_view name);
std::string missing_field(std::string_view name);
// "unknown field `name`, expected `a`" (one member), "... expected `a` or
// `b`" (two), "... expected one of `a`, `b`, `c`" (more); "there are no
// fields" for a record without members.
std::string unknown_field(std::string_view name, std::span<const std::string_view> members);
// "an array of length N"; "N elements in sequence" ("1 element ...").
std::string array_of_length(std::size_t n);
std::string elements_in_sequence(std::size_t n);
// "struct Name with N elements" ("1 element").
std::string struct_with_elements(std::string_view type_name, std::size_t n);

}  // namespace texts

}  // namespace qv::foundation::json
