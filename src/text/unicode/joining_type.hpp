// The Unicode Joining_Type property that Arabic-style joining reads.
#pragma once

#include <cstdint>
#include <span>

namespace qv::text::unicode {

enum class JoiningType : std::uint8_t {
    DualJoining = 0,
    JoinCausing = 1,
    LeftJoining = 2,
    NonJoining = 3,
    RightJoining = 4,
    Transparent = 5,
};

// Non_Joining for code points beyond U+10FFFF.
JoiningType joining_type_of(std::uint32_t codepoint);

struct JoiningTypeRange {
    std::uint32_t first;
    std::uint32_t last;
    std::uint8_t type;
};

// The whole table: sorted, U+0000 to U+10FFFF without gaps.
std::span<const JoiningTypeRange> joining_type_ranges();

}  // namespace qv::text::unicode
