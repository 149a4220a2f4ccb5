#include "text/unicode/normalization.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace qv::text::unicode {

namespace {

struct ValueRange {
    std::uint32_t first, last;
    std::uint8_t value;
};

struct Composition {
    std::uint32_t first, second, composite;
};

constexpr ValueRange kCombiningClasses[] = {
#include "text/unicode/combining_class_ranges.inc"
};

constexpr ValueRange kMarks[] = {
#include "text/unicode/mark_ranges.inc"
};

constexpr Composition kCompositions[] = {
#include "text/unicode/canonical_compositions.inc"
};

struct DecompositionRow {
    std::uint32_t composite, first, second;
};

constexpr DecompositionRow kDecompositions[] = {
#include "text/unicode/canonical_decompositions.inc"
};

// The value of the range holding the code point; 0 outside every range
// (the tables list only the non-zero ones).
template <std::size_t N>
constexpr std::uint8_t value_in(const ValueRange (&ranges)[N], std::uint32_t codepoint) {
    const auto* after = std::upper_bound(std::begin(ranges), std::end(ranges), codepoint,
                                         [](std::uint32_t cp, const ValueRange& r) { return cp < r.first; });
    if (after == std::begin(ranges)) return 0;
    const ValueRange& r = *(after - 1);
    return codepoint <= r.last ? r.value : 0;
}

}  // namespace

namespace {

// Whether a code point below U+1000 is the second of any composition: most
// pairs tried (a letter and a mark, two letters) are refused without a search.
constexpr auto kSecondsBelow4096 = [] {
    std::array<bool, 0x1000> table{};
    for (const Composition& c : kCompositions)
        if (c.second < table.size()) table[c.second] = true;
    return table;
}();

}  // namespace

// The low code points' answers, filled by the compiler from the ranges;
// the header reads them inline.
namespace detail {

// (Filled range by range: a search per code point would pass the
// compilers' limits on constant evaluation.)
constexpr std::array<std::uint8_t, kLowTableSize> kCombiningClassBelow = [] {
    std::array<std::uint8_t, kLowTableSize> table{};
    for (const ValueRange& r : kCombiningClasses)
        for (std::uint32_t cp = r.first; cp <= r.last && cp < table.size(); ++cp) table[cp] = r.value;
    return table;
}();

constexpr std::array<bool, kLowTableSize> kMarkBelow = [] {
    std::array<bool, kLowTableSize> table{};
    for (const ValueRange& r : kMarks)
        for (std::uint32_t cp = r.first; cp <= r.last && cp < table.size(); ++cp) table[cp] = r.value != 0;
    return table;
}();

std::uint8_t combining_class_searched(std::uint32_t codepoint) { return value_in(kCombiningClasses, codepoint); }

bool is_mark_searched(std::uint32_t codepoint) { return value_in(kMarks, codepoint) != 0; }

}  // namespace detail

namespace {

// Code points below this are answered from tables the compiler fills from
// the rows: every Latin, Greek, Cyrillic, Arabic and Indic letter a span
// written with marks splits or composes lies below it.
constexpr std::uint32_t kIndexedBelow = 0x2000;

// For each code point below the bound, 1 + the row of its decomposition
// (0: none), so a lookup reads one entry instead of searching 2,000 rows.
constexpr auto kDecompositionRowBelow = [] {
    std::array<std::uint16_t, kIndexedBelow> table{};
    for (std::size_t i = 0; i < std::size(kDecompositions); ++i)
        if (kDecompositions[i].composite < kIndexedBelow)
            table[kDecompositions[i].composite] = static_cast<std::uint16_t>(i + 1);
    return table;
}();

// For each first part below the bound, 1 + the first row of its
// compositions (0: none); its rows follow one another, seconds rising.
constexpr auto kCompositionRowBelow = [] {
    std::array<std::uint16_t, kIndexedBelow> table{};
    for (std::size_t i = std::size(kCompositions); i-- > 0;)
        if (kCompositions[i].first < kIndexedBelow)
            table[kCompositions[i].first] = static_cast<std::uint16_t>(i + 1);
    return table;
}();

static_assert(std::size(kDecompositions) < 0xFFFF && std::size(kCompositions) < 0xFFFF);

}  // namespace

std::optional<std::uint32_t> canonical_composition(std::uint32_t first, std::uint32_t second) {
    if (second < kSecondsBelow4096.size() && !kSecondsBelow4096[second]) return std::nullopt;
    if (first < kIndexedBelow) {
        const std::uint16_t row = kCompositionRowBelow[first];
        if (row == 0) return std::nullopt;
        for (const Composition* c = std::begin(kCompositions) + (row - 1);
             c != std::end(kCompositions) && c->first == first && c->second <= second; ++c)
            if (c->second == second) return c->composite;
        return std::nullopt;
    }
    const auto* found = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), Composition{first, second, 0},
                                         [](const Composition& a, const Composition& b) {
                                             return a.first != b.first ? a.first < b.first : a.second < b.second;
                                         });
    if (found == std::end(kCompositions) || found->first != first || found->second != second) return std::nullopt;
    return found->composite;
}

std::optional<Decomposition> canonical_decomposition(std::uint32_t codepoint) {
    // Nothing below U+00C0 decomposes.
    if (codepoint < 0x00C0) return std::nullopt;
    if (codepoint < kIndexedBelow) {
        const std::uint16_t row = kDecompositionRowBelow[codepoint];
        if (row == 0) return std::nullopt;
        return Decomposition{kDecompositions[row - 1].first, kDecompositions[row - 1].second};
    }
    const auto* found = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), codepoint,
                                         [](const DecompositionRow& r, std::uint32_t cp) { return r.composite < cp; });
    if (found == std::end(kDecompositions) || found->composite != codepoint) return std::nullopt;
    return Decomposition{found->first, found->second};
}

}  // namespace qv::text::unicode
