// Building tags as texts, from a JSON object of properties or attributes:
// the form both the roof and the material rules read.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"

namespace qv::mesh::buildings {

using TagMap = std::map<std::string, std::string>;

// Strings as they are, numbers as their JSON text, true and false as those
// words; null, arrays and objects are left out. A repeated name keeps its
// last value. Anything but an object gives an empty map.
TagMap tag_map_from_json(const foundation::json::Value& object);

// The member of an object named `name` (the last of repeats), or null.
const foundation::json::Value* json_member(const foundation::json::Value& object, const std::string& name);

// A JSON text as a value; a syntax fault fails (invalid argument) with
// "invalid JSON: " and the reader's text.
Result<foundation::json::Value> parse_tags_json(std::string_view text);

// A JSON object whose members are all texts, as a map; a syntax fault, a
// document that is no object or a member that is no text fails as above.
Result<TagMap> parse_string_tags(std::string_view text);

}  // namespace qv::mesh::buildings
