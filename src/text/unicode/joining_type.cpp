#include "text/unicode/joining_type.hpp"

#include <algorithm>
#include <iterator>

namespace qv::text::unicode {

namespace {

constexpr JoiningTypeRange kJoiningRanges[] = {
#include "text/unicode/joining_type_ranges.inc"
};

}  // namespace

std::span<const JoiningTypeRange> joining_type_ranges() { return kJoiningRanges; }

JoiningType joining_type_of(std::uint32_t codepoint) {
    // The last range whose first code point is not above the code point.
    const auto* after =
        std::upper_bound(std::begin(kJoiningRanges), std::end(kJoiningRanges), codepoint,
                         [](std::uint32_t cp, const JoiningTypeRange& r) { return cp < r.first; });
    if (after == std::begin(kJoiningRanges) || codepoint > 0x10FFFF) return JoiningType::NonJoining;
    return static_cast<JoiningType>((after - 1)->type);
}

}  // namespace qv::text::unicode
