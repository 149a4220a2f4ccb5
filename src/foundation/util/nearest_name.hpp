// The known name closest to a misspelt one, for refusals that suggest what
// was meant ("unknown key 'lookat' in cam; did you mean 'look_at'?").
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace qv::foundation::util {

// The number of single-byte insertions, deletions, substitutions and swaps
// of two neighbours that turn `a` into `b`. Memory is linear in the shorter
// text; time is the product of the lengths, so a caller compares a long
// text only against short names.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The entry of `known` with the least edit distance to `name` (the first of
// those tied), or an empty view when `known` is empty.
std::string_view nearest_name(std::string_view name, std::span<const std::string_view> known);

}  // namespace qv::foundation::util
