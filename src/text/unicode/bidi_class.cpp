#include "text/unicode/bidi_class.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace qv::text::unicode {

namespace {

constexpr BidiClassRange kBidiRanges[] = {
#include "text/unicode/bidi_class_ranges.inc"
};

constexpr MirroringPair kMirroring[] = {
#include "text/unicode/bidi_mirroring_pairs.inc"
};

constexpr BracketPair kBrackets[] = {
#include "text/unicode/bidi_bracket_pairs.inc"
};

}  // namespace

std::span<const BidiClassRange> bidi_class_ranges() { return kBidiRanges; }
std::span<const MirroringPair> mirroring_pairs() { return kMirroring; }
std::span<const BracketPair> bracket_pairs() { return kBrackets; }

namespace {

constexpr BidiClass searched_bidi_class(std::uint32_t codepoint) {
    // The last range whose first code point is not above the code point.
    const auto* after =
        std::upper_bound(std::begin(kBidiRanges), std::end(kBidiRanges), codepoint,
                         [](std::uint32_t cp, const BidiClassRange& r) { return cp < r.first; });
    if (after == std::begin(kBidiRanges) || codepoint > 0x10FFFF) return BidiClass::L;
    return static_cast<BidiClass>((after - 1)->bidi_class);
}

}  // namespace

namespace detail {

// Asked for every character of a text that needs bidi resolution: the
// first 4,096 code points answered from a table the compiler fills from the
// same ranges.
constexpr std::array<BidiClass, kBidiClassTableSize> kBidiClassesBelow4096 = [] {
    std::array<BidiClass, kBidiClassTableSize> table{};
    for (std::uint32_t cp = 0; cp < table.size(); ++cp) table[cp] = searched_bidi_class(cp);
    return table;
}();

BidiClass searched_bidi_class_of(std::uint32_t codepoint) { return searched_bidi_class(codepoint); }

}  // namespace detail

std::optional<std::uint32_t> mirrored_of(std::uint32_t codepoint) {
    const auto* at = std::lower_bound(std::begin(kMirroring), std::end(kMirroring), codepoint,
                                      [](const MirroringPair& p, std::uint32_t cp) { return p.codepoint < cp; });
    if (at == std::end(kMirroring) || at->codepoint != codepoint) return std::nullopt;
    return at->mirrored;
}

std::optional<Bracket> bracket_of(std::uint32_t codepoint) {
    // 64 entries sorted by the opening bracket; closings are searched
    // directly, as they are few.
    const auto* at = std::lower_bound(std::begin(kBrackets), std::end(kBrackets), codepoint,
                                      [](const BracketPair& p, std::uint32_t cp) { return p.opening < cp; });
    if (at != std::end(kBrackets) && at->opening == codepoint) return Bracket{BracketKind::Opening, at->identifier};
    for (const BracketPair& p : kBrackets)
        if (p.closing == codepoint) return Bracket{BracketKind::Closing, p.identifier};
    return std::nullopt;
}

}  // namespace qv::text::unicode
