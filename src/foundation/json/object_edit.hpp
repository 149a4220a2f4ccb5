// Building and editing JSON values by hand, with an object used as a map
// from member name to value: of a repeated name the last member counts
// (the one a map would keep), and setting a name leaves it present once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/json/json_value.hpp"

namespace qv::json {

Value make_object();
Value make_array();
Value make_string(std::string text);
Value make_bool(bool value);
Value make_unsigned(std::uint64_t value);
Value make_signed(std::int64_t value);
// A float value (written as null when not finite).
Value make_double(double value);

// The last member of that name, or nothing (also when `object` is no
// object).
const Value* find_member(const Value& object, std::string_view name);
Value* find_member(Value& object, std::string_view name);
// Replaces the member (dropping every repeat of its name) or appends it.
// `object` must be an object.
Value& set_member(Value& object, std::string_view name, Value value);
// The member, appended as `initial` when absent.
Value& member_or_insert(Value& object, std::string_view name, Value initial);
// Removes every member of that name; whether there was one.
bool erase_member(Value& object, std::string_view name);

}  // namespace qv::json
