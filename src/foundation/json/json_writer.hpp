// Compact JSON text of a parsed value: no whitespace, object members in the
// order held, repeats included, so a value passed through unread is written
// back as the peer gave it (escapes and number spelling aside).
#pragma once

#include <string>

#include "foundation/json/json_value.hpp"

namespace qv::foundation::json {

// Integers keep their digits; floats are the shortest text reading back as
// the same double, with ".0" on whole numbers so they stay floats.
std::string compact_text(const Value& value);

}  // namespace qv::foundation::json
