#include "text/unicode/joining_type.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace qv::text::unicode {

namespace {

constexpr JoiningTypeRange kJoiningRanges[] = {
#include "text/unicode/joining_type_ranges.inc"
};

}  // namespace

std::span<const JoiningTypeRange> joining_type_ranges() { return kJoiningRanges; }

namespace {

// The last range whose first code point is not above the code point.
constexpr JoiningType type_in_ranges(std::uint32_t codepoint) {
    const auto* after =
        std::upper_bound(std::begin(kJoiningRanges), std::end(kJoiningRanges), codepoint,
                         [](std::uint32_t cp, const JoiningTypeRange& r) { return cp < r.first; });
    if (after == std::begin(kJoiningRanges) || codepoint > 0x10FFFF) return JoiningType::NonJoining;
    return static_cast<JoiningType>((after - 1)->type);
}

// Asked for every character of an Arabic span: the first 4,096 code points
// (Arabic, Syriac, N'Ko and the rest below U+1000) answered from a table
// the compiler fills from the ranges.
constexpr auto kTypesBelow4096 = [] {
    std::array<JoiningType, 0x1000> table{};
    for (std::uint32_t cp = 0; cp < table.size(); ++cp) table[cp] = type_in_ranges(cp);
    return table;
}();

}  // namespace

JoiningType joining_type_of(std::uint32_t codepoint) {
    return codepoint < kTypesBelow4096.size() ? kTypesBelow4096[codepoint] : type_in_ranges(codepoint);
}

}  // namespace qv::text::unicode
