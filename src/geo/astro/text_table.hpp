// The line and field rules shared by the two text tables carried in the
// program (leap seconds, the ΔT fit): lines end with a line feed (a
// carriage return before it is dropped); blank lines and lines whose first
// non-blank character is '#' carry no data; fields are separated by runs of
// white space.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::geo::astro::text_table {

// The fields of every data line, in order; comment and blank lines left out.
std::vector<std::vector<std::string_view>> data_lines(std::string_view text);

// A decimal integer with an optional leading '+' (and '-' for the signed
// one); nothing when the field is not one or does not fit.
std::optional<std::int32_t> parse_i32(std::string_view field);
std::optional<std::uint8_t> parse_u8(std::string_view field);
// A decimal floating-point number with an optional sign (exponents, "inf"
// and "nan" included); nothing when the whole field is not one.
std::optional<double> parse_f64(std::string_view field);

}  // namespace qv::geo::astro::text_table
