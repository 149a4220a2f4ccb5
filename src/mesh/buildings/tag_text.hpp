// The two text normalisations tag values go through before a table lookup.
#pragma once

#include <string>
#include <string_view>

namespace qv::mesh::buildings {

// ASCII letters lower-cased; other bytes (UTF-8 included) kept.
std::string ascii_lower(std::string_view text);
// Without the spaces, tabs and line breaks around it.
std::string_view trim_ascii_space(std::string_view text);

}  // namespace qv::mesh::buildings
