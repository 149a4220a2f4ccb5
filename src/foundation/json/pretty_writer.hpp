// Indented JSON text for files people read and diff: two spaces a level,
// one member or element a line, a colon and a blank after each name. Object
// members are written in ascending byte order of their names at every
// level, as a map would hold them (of a repeated name the last member
// stands), so the text does not depend on the order a record was built in.
#pragma once

#include <string>

#include "foundation/json/json_value.hpp"

namespace qv::json {

// Empty objects and arrays are "{}" and "[]"; no newline after the last
// line. Numbers and strings are spelled as compact_text spells them (a
// float that is not finite as null).
std::string pretty_sorted_text(const Value& value);

}  // namespace qv::json
