// The Unicode properties the bidirectional algorithm reads: Bidi_Class,
// the mirrored glyph partner and the paired brackets.
#pragma once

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

// Left-to-right beyond U+10FFFF.
BidiClass bidi_class_of(std::uint32_t codepoint);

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
