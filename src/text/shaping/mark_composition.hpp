// A span's characters put in the form OpenType shapers map to glyphs:
// a character split into canonical parts the face maps where the shaper
// splits it, each run of combining marks in the script's order, then each
// mark composed with the starter before it when Unicode has a primary
// composite for the pair, nothing between them blocks it, and the face maps
// the composite. The composite takes the smallest cluster of what it
// merged; marks a composition or a reordering moved across share it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "text/font/font_collection.hpp"
#include "text/shaping/devanagari.hpp"

namespace qv::text::shaping {

// How a run of combining marks is ordered before composition.
enum class MarkOrder : std::uint8_t {
    // By combining class, stably.
    Canonical,
    // By combining class with shadda before the other vowel marks, then the
    // modifier marks that lead their class (hamza, madda and the like above
    // or below) moved to the front, so that the mark they modify follows.
    Arabic,
    // By combining class with Hebrew's fixed-position points (classes 10 to
    // 26) in the order they are drawn in: shin and sin dots, dagesh, rafe,
    // holam, the hatafs and vowels, sheva, hiriq, qubuts, meteg.
    Hebrew,
    // As written.
    AsWritten,
};

struct CompositionRules {
    MarkOrder order = MarkOrder::Canonical;
    // Indic shapers compose no mark with a starter that is itself a mark (a
    // two-part vowel sign stays in its parts).
    bool indic = false;
    // Where Unicode has no primary composite, a Hebrew letter and point
    // compose into the presentation form canonically equal to them that the
    // face maps (for faces without mark positioning of their own).
    bool hebrew_presentation_forms = false;
};

// Appends the canonical parts of `c` that the face maps, each at `cluster`,
// and says whether it did: `shortest` stops at the first split whose parts
// the face maps (the first part may be precomposed itself); otherwise the
// split goes down as far as the face maps the parts. Nothing is appended
// when no split works (the character stays whole).
bool append_decomposition(const text::font::ParsedFace& face, char32_t c, bool shortest, std::uint32_t cluster,
                          std::vector<ClusteredChar>& out);

// A character without a glyph (`missing`) is ordered with the marks around
// it, as its code point says, but composes with nothing.
void compose_marks(const text::font::ParsedFace& face, std::vector<ClusteredChar>& chars, const CompositionRules& rules);

}  // namespace qv::text::shaping
