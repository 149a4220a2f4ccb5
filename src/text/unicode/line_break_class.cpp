#include "text/unicode/line_break_class.hpp"

#include <algorithm>
#include <iterator>

namespace qv::text::unicode {

namespace {

constexpr LineBreakRange kLineBreakRanges[] = {
#include "text/unicode/line_break_ranges.inc"
};

}  // namespace

std::span<const LineBreakRange> line_break_ranges() { return kLineBreakRanges; }

LineBreakClass line_break_class_of(std::uint32_t codepoint) {
    // The last range whose first code point is not above the code point.
    const auto* after =
        std::upper_bound(std::begin(kLineBreakRanges), std::end(kLineBreakRanges), codepoint,
                         [](std::uint32_t cp, const LineBreakRange& r) { return cp < r.first; });
    if (after == std::begin(kLineBreakRanges) || codepoint > 0x10FFFF) return LineBreakClass::XX;
    return static_cast<LineBreakClass>((after - 1)->line_break);
}

}  // namespace qv::text::unicode
