// The Unicode Line_Break property that line-break opportunities read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv::text::unicode {

// Numbered in the byte order of the short value names.
enum class LineBreakClass : std::uint8_t {
    AI, AK, AL, AP, AS, B2, BA, BB, BK, CB, CJ, CL, CM, CP, CR, EB, EM, EX, GL, H2, H3, HH, HL, HY, ID,
    IN, IS, JL, JT, JV, LF, NL, NS, NU, OP, PO, PR, QU, RI, SA, SG, SP, SY, VF, VI, WJ, XX, ZW, ZWJ,
};

inline constexpr std::size_t kLineBreakClassCount = 49;

// Unknown (XX) beyond U+10FFFF.
LineBreakClass line_break_class_of(std::uint32_t codepoint);

struct LineBreakRange {
    std::uint32_t first;
    std::uint32_t last;
    std::uint8_t line_break;
};

// The whole table: sorted, U+0000 to U+10FFFF without gaps.
std::span<const LineBreakRange> line_break_ranges();

}  // namespace qv::text::unicode
