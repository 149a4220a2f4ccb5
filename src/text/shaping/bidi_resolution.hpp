// Bidirectional embedding levels of a text taken as one paragraph: the
// paragraph direction, explicit embeddings, overrides and isolates, weak
// and neutral types, paired brackets and implicit levels, plus the mirrored
// character of every right-to-left character that has one. Line-level
// reordering is the layout's business.
#pragma once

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

// Whether a character of this class leaves a paragraph at level 0 (a
// paragraph of only such characters has every level 0).
bool leaves_level_zero(text::unicode::BidiClass c);
// Whether a character of this class takes level 1 in a paragraph that
// has a right-to-left letter (R or AL) and only characters of such
// classes: every one of them is then at level 1.
bool leaves_level_one(text::unicode::BidiClass c);

// Never fails; an empty text gives empty lists and paragraph level 0.
BidiParagraph resolve_bidi(std::string_view text);
// resolve_bidi(text).levels alone, without the paragraph's other lists.
std::vector<std::uint8_t> resolve_bidi_levels(std::string_view text);

}  // namespace qv::text::shaping
