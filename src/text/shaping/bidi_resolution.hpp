// Bidirectional embedding levels of a text taken as one paragraph: the
// paragraph direction, explicit embeddings, overrides and isolates, weak
// and neutral types, paired brackets and implicit levels, plus the mirrored
// character of every right-to-left character that has one. Line-level
// reordering is the layout's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/unicode/bidi_class.hpp"

namespace qv::text::shaping {

struct BidiParagraph {
    std::string text;
    // Per character; characters that take no part in resolution (embedding
    // controls, boundary neutrals) keep the level of their embedding.
    std::vector<std::uint8_t> levels;
    std::vector<text::unicode::BidiClass> classes;  // as looked up
    std::vector<std::optional<char32_t>> mirrored;
    std::uint8_t paragraph_level = 0;  // 0 or 1
};

// The explicit formatting characters, by what resolution does with them.
// Inline and constexpr: resolution, the level-trait table and the glyph
// reordering ask them for every character.
//
// Embeddings, overrides and their terminator (RLE, LRE, RLO, LRO, PDF):
// they set levels and then drop out of resolution.
constexpr bool is_embedding_control(text::unicode::BidiClass c) {
    using C = text::unicode::BidiClass;
    return c == C::RLE || c == C::LRE || c == C::RLO || c == C::LRO || c == C::PDF;
}
// The isolate initiators (FSI, LRI, RLI); PDI closes them.
constexpr bool is_isolate_initiator(text::unicode::BidiClass c) {
    using C = text::unicode::BidiClass;
    return c == C::FSI || c == C::LRI || c == C::RLI;
}
// The characters resolution skips, keeping their embedding's level: the
// embedding controls and the boundary neutrals (BN).
constexpr bool is_removed(text::unicode::BidiClass c) {
    return is_embedding_control(c) || c == text::unicode::BidiClass::BN;
}

// Whether a character of this class leaves a paragraph at level 0 (a
// paragraph of only such characters has every level 0). Without a
// right-to-left class, an Arabic number or an explicit control, every rule
// leaves every character at level 0: the paragraph is left-to-right,
// numbers take the left-to-right start's direction and neutrals sit
// between left-to-right sides. Most labels are such.
constexpr bool leaves_level_zero(text::unicode::BidiClass c) {
    using C = text::unicode::BidiClass;
    return c != C::R && c != C::AL && c != C::AN && c != C::PDI && !is_isolate_initiator(c) && !is_embedding_control(c);
}
// Whether a character of this class takes level 1 in a paragraph that
// has a right-to-left letter (R or AL) and only characters of such
// classes: every one of them is then at level 1. Every neutral of such a
// paragraph lies between right-to-left sides (the start and end count as
// such), a mark takes its base's type, and a boundary neutral (a joiner,
// such as the Persian non-joiner inside a word) its neighbours' level.
constexpr bool leaves_level_one(text::unicode::BidiClass c) {
    using C = text::unicode::BidiClass;
    return c == C::R || c == C::AL || c == C::NSM || c == C::WS || c == C::ON || c == C::S || c == C::B ||
           c == C::BN;
}

// What a character says about those two paragraphs, as bits, so that the
// walk that decodes a text ANDs them over its characters (every one leaves
// level 0; every one takes level 1) and ORs them (some right-to-left
// letter) with a table read a character instead of calls.
inline constexpr std::uint8_t kLeavesLevelZero = 1;
inline constexpr std::uint8_t kLeavesLevelOne = 2;
inline constexpr std::uint8_t kRightToLeftLetter = 4;

inline constexpr auto kLevelTraits = [] {
    using C = text::unicode::BidiClass;
    std::array<std::uint8_t, text::unicode::kBidiClassCount> traits{};
    for (std::size_t i = 0; i < traits.size(); ++i) {
        const auto c = static_cast<C>(i);
        traits[i] = static_cast<std::uint8_t>((leaves_level_zero(c) ? kLeavesLevelZero : 0) |
                                              (leaves_level_one(c) ? kLeavesLevelOne : 0) |
                                              (c == C::R || c == C::AL ? kRightToLeftLetter : 0));
    }
    return traits;
}();

inline std::uint8_t level_traits_of(char32_t value) {
    return kLevelTraits[static_cast<std::size_t>(text::unicode::bidi_class_of(static_cast<std::uint32_t>(value)))];
}

// Never fails; an empty text gives empty lists and paragraph level 0.
BidiParagraph resolve_bidi(std::string_view text);
// resolve_bidi(text).levels alone, without the paragraph's other lists.
std::vector<std::uint8_t> resolve_bidi_levels(std::string_view text);

}  // namespace qv::text::shaping
