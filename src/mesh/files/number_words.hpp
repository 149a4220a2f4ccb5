// Numbers as the OBJ and MTL statements write them. A word that is not a
// number is no error there: the statement keeps its default for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::mesh::files {

// A 32-bit float in decimal: optional sign, digits with an optional
// fraction, optional exponent, or the words inf, infinity and nan in any
// letter case. No hexadecimal form, nothing after the number. A value
// beyond the float range is an infinity, one below it a zero, of its sign.
std::optional<float> parse_f32_word(std::string_view word);

// words[at] read as above, or `fallback` when it is missing or no number.
float f32_word_or(const std::vector<std::string_view>& words, std::size_t at, float fallback);

// A signed 32-bit decimal integer (optional sign, digits only); an empty
// piece, one that is no such integer and one out of range give 0, which
// face corners read as "not given".
std::int32_t index_piece(std::string_view piece);

}  // namespace qv::mesh::files
