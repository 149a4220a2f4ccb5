// The canonical-equivalence properties a shaper's normalization reads:
// combining classes, which characters are marks, the canonical composition
// of two characters (primary composites only: the composition exclusions
// never compose) and the canonical decomposition of one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qv::text::unicode {

namespace detail {
// Asked for every character of a span and its neighbours: the code points
// below U+2000 (with the Latin and Greek letters precomposed with marks)
// are answered inline from tables, the others searched.
inline constexpr std::uint32_t kLowTableSize = 0x2000;
extern const std::array<std::uint8_t, kLowTableSize> kCombiningClassBelow;
extern const std::array<bool, kLowTableSize> kMarkBelow;
std::uint8_t combining_class_searched(std::uint32_t codepoint);
bool is_mark_searched(std::uint32_t codepoint);
}  // namespace detail

// Canonical_Combining_Class; 0 for starters and unassigned code points.
inline std::uint8_t combining_class_of(std::uint32_t codepoint) {
    // Below U+0300 no character combines: most text never searches.
    if (codepoint < 0x0300) return 0;
    return codepoint < detail::kLowTableSize ? detail::kCombiningClassBelow[codepoint]
                                             : detail::combining_class_searched(codepoint);
}
// General_Category Mn, Mc or Me.
inline bool is_mark(std::uint32_t codepoint) {
    return codepoint < detail::kLowTableSize ? detail::kMarkBelow[codepoint] : detail::is_mark_searched(codepoint);
}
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
