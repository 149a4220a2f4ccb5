/*
 * Tests whether a code point may start or continue an identifier: ASCII is settled by direct
 * comparison, the rest by binary search in the range tables that identifier_ranges.inc supplies.
 */
#include "foundation/util/unicode_identifiers.hpp"

#include <algorithm>
#include <iterator>
#include <span>

namespace qv::foundation::util {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "foundation/util/identifier_ranges.inc"

bool in_code_point_ranges(std::span<const CodePointRange> ranges, char32_t c) noexcept {
    // Finds the first range starting after c, so only the one before it can hold c. This needs
    // ranges sorted by first and not overlapping; with no range before, the answer is false.
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                     [](char32_t value, const CodePointRange& r) { return value < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

}  // namespace

bool is_identifier_start(char32_t c) noexcept {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return in_code_point_ranges(kIdentifierStartRanges, c);
}

bool is_identifier_part(char32_t c) noexcept {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return in_code_point_ranges(kIdentifierPartRanges, c);
}

}  // namespace qv::foundation::util
