// Shaping of one span: consecutive characters that share a face of the
// chain, a script and a direction. Characters become glyphs, contextual
// forms are tagged, GSUB substitutes, Devanagari syllables are reordered,
// and GPOS (or the legacy kern table) positions the glyphs. Pure: nothing
// is kept between calls.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"
#include "text/shaping/shaped_text.hpp"
#include "text/shaping/shaping_error.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {

// True for the code points that never get a glyph: default ignorables
// (variation selectors, joiners, bidi controls, ...) and line separators.
bool is_skipped_character_past_latin1(char32_t c);
inline bool is_skipped_character(char32_t c) {
    // Most text lies below the first default ignorable: asked for every
    // character of every span, so answered there without a call.
    if (c < 0x00AD) return c == 0x000A || c == 0x000D || c == 0x0085;
    // Most of the rest below U+115F (Latin with marks, Greek, Cyrillic,
    // Arabic, Hebrew, the Indic scripts): three to test there.
    if (c < 0x115F) return c == 0x00AD || c == 0x034F || c == 0x061C;
    return is_skipped_character_past_latin1(c);
}

// The span is characters[start, end) of the whole text; its face is the
// face at the first character's font index.
Result<ShapedRun, TextError> shape_span(std::string_view text, std::size_t start, std::size_t end,
                                        std::span<const Character> characters,
                                        std::span<const text::font::FontData> faces, std::optional<Tag> language,
                                        std::span<const FeatureSetting> features);
// The same on the chain faces a caller already holds (the shaping entry's):
// the span's face is the one they lease, not leased again.
Result<ShapedRun, TextError> shape_span(std::string_view text, std::size_t start, std::size_t end,
                                        std::span<const Character> characters, text::font::ChainFaces& faces,
                                        std::optional<Tag> language, std::span<const FeatureSetting> features);
// The same, written into `run` (empty when given, as a result's new run
// is): the run is made where its caller keeps it, not moved there.
Result<void, TextError> shape_span_into(std::string_view text, std::size_t start, std::size_t end,
                                        std::span<const Character> characters, text::font::ChainFaces& faces,
                                        std::optional<Tag> language, std::span<const FeatureSetting> features,
                                        ShapedRun& run);

}  // namespace qv::text::shaping
