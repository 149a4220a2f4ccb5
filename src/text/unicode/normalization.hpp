// The canonical-equivalence properties a shaper's normalization reads:
// combining classes, which characters are marks, and the canonical
// composition of two characters (primary composites only: the composition
// exclusions never compose).
#pragma once

#include <cstdint>
#include <optional>

namespace qv::unicode {

// Canonical_Combining_Class; 0 for starters and unassigned code points.
std::uint8_t combining_class_of(std::uint32_t codepoint);
// General_Category Mn, Mc or Me.
bool is_mark(std::uint32_t codepoint);
// The primary composite canonically equivalent to first + second, if any.
std::optional<std::uint32_t> canonical_composition(std::uint32_t first, std::uint32_t second);

}  // namespace qv::unicode
