// Typed records read from a parsed `foundation::json::Value`: the faults a decoder of a
// fixed record layout meets (a member missing, repeated or of the wrong
// type, a positional array too short) worded alike by every such decoder,
// each placed on the last byte of the value at fault (for a missing member,
// the closing brace of its object).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/json/json_reader.hpp"
#include "foundation/json/field_spec.hpp"
#include "foundation/json/json_value.hpp"

namespace qv::foundation::json {

// `message` placed on the last byte of `value`.
ParseError fault_at_end(const Value& value, std::string message);

// "invalid type: <found>, expected <expected>" (the found value as
// texts::found_text shows it).
ParseError invalid_type(const Value& value, std::string_view expected);
// "unknown variant `<name>`, expected `A` or `B`" (`A`, `B` or `C` for three).
ParseError unknown_variant(const Value& value, std::string_view name, std::span<const std::string_view> variants);

// Reads the record `record` ("Tile") that `value` holds as an object or as a
// positional array, calling `field(index, member value)` for each member
// given (in text order; a null one included), so that each member's own
// faults come in the order of the text. A member repeated in an object is
// "duplicate field `name`" on its second value; unknown members are skipped.
// An array shorter than the record reports the first member it lacks that
// has no default, one longer "invalid length N, expected K elements in
// sequence". Any other value is "invalid type: <found>, expected struct
// <record>".
using FieldReader = std::function<std::optional<ParseError>(std::size_t index, const Value& member)>;
std::optional<ParseError> read_record(const Value& value, std::string_view record, std::span<const FieldSpec> fields,
                                      const FieldReader& field);

// Numbers: any JSON number (never a string holding one) as a double, or
// that double narrowed to single precision (beyond its range: an infinity
// of the sign).
std::optional<ParseError> read_f64(const Value& value, double& out);
std::optional<ParseError> read_f32(const Value& value, float& out);
std::optional<ParseError> read_string(const Value& value, std::string& out);

}  // namespace qv::foundation::json
