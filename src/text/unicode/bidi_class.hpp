// The Unicode properties the bidirectional algorithm reads: Bidi_Class,
// the mirrored glyph partner and the paired brackets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qv::text::unicode {

// Numbered in the byte order of the short value names.
enum class BidiClass : std::uint8_t {
    AL, AN, B, BN, CS, EN, ES, ET, FSI, L, LRE, LRI, LRO, NSM, ON, PDF, PDI, R, RLE, RLI, RLO, S, WS,
};

inline constexpr std::size_t kBidiClassCount = 23;

namespace detail {

// The first 4,096 code points' classes, filled by the compiler from the
// ranges below; the rest are searched.
inline constexpr std::uint32_t kBidiClassTableSize = 0x1000;
extern const std::array<BidiClass, kBidiClassTableSize> kBidiClassesBelow4096;
BidiClass searched_bidi_class_of(std::uint32_t codepoint);

}  // namespace detail

// Left-to-right beyond U+10FFFF. Inline: walks over a text ask it for every
// character, and most characters lie in the table.
inline BidiClass bidi_class_of(std::uint32_t codepoint) {
    return codepoint < detail::kBidiClassTableSize ? detail::kBidiClassesBelow4096[codepoint]
                                                   : detail::searched_bidi_class_of(codepoint);
}

struct BidiClassRange {
    std::uint32_t first;
    std::uint32_t last;
    std::uint8_t bidi_class;
};

// The whole table: sorted, U+0000 to U+10FFFF without gaps.
std::span<const BidiClassRange> bidi_class_ranges();

struct MirroringPair {
    std::uint32_t codepoint;
    std::uint32_t mirrored;
};

// The character whose glyph is the mirror image, none without one.
std::optional<std::uint32_t> mirrored_of(std::uint32_t codepoint);
std::span<const MirroringPair> mirroring_pairs();

struct BracketPair {
    std::uint32_t opening;
    std::uint32_t closing;
    std::uint32_t identifier;  // the same for brackets that pair with each other
};

enum class BracketKind : std::uint8_t { Opening, Closing };

struct Bracket {
    BracketKind kind;
    std::uint32_t identifier;
};

// None for a code point that is not a paired bracket.
std::optional<Bracket> bracket_of(std::uint32_t codepoint);
std::span<const BracketPair> bracket_pairs();

}  // namespace qv::text::unicode
