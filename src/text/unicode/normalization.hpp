// The canonical-equivalence properties a shaper's normalization reads:
// combining classes, which characters are marks, the canonical composition
// of two characters (primary composites only: the composition exclusions
// never compose) and the canonical decomposition of one.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::text::unicode {

// Canonical_Combining_Class; 0 for starters and unassigned code points.
std::uint8_t combining_class_of(std::uint32_t codepoint);
// General_Category Mn, Mc or Me.
bool is_mark(std::uint32_t codepoint);
// The primary composite canonically equivalent to first + second, if any.
std::optional<std::uint32_t> canonical_composition(std::uint32_t first, std::uint32_t second);

struct Decomposition {
    std::uint32_t first = 0;
    std::uint32_t second = 0;  // 0: a singleton (one character stands for it)
};
// The canonical decomposition mapping, one level deep (its first part may
// decompose again); none for a character that has none. Hangul syllables
// are left out: no font lacks them while mapping their jamo.
std::optional<Decomposition> canonical_decomposition(std::uint32_t codepoint);

}  // namespace qv::text::unicode
