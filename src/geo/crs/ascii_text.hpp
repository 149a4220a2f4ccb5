// The small text rules CRS names and codes are read by: ASCII-only case
// folding (never by locale, so "epsg" and "EPSG" meet while other letters
// stay as written) and the code text rule shared by every code extraction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::geo::crs {

// Only a-z change.
std::string ascii_upper(std::string_view text);
// Equal length and equal characters once ASCII letters are folded.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The number a code text denotes: one or more ASCII digits, optionally led
// by one "+", fitting an unsigned 32-bit integer; leading zeros count for
// nothing. Anything else (blanks, a sign "-", a lone "+", overflow) is no
// code; nothing is trimmed.
std::optional<std::uint32_t> code_number(std::string_view text);

}  // namespace qv::geo::crs
