// The Devanagari work that lookups do not do: syllables, the vowel sign I
// written before its consonant cluster, the form tags that confine the
// reph, half and pre-base lookups to their character pairs, the pre-base
// and reph moves after substitution, and the clusters of glyphs made only
// of dependent signs.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <string_view>
#include <vector>

#include "text/shaping/gsub_apply.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {

// False for the characters of the Devanagari block that have no canonical
// decomposition (all but its nukta letters), true for every other: an Indic
// span asks for the parts of every character, and most of them skip the
// look-up this way.
inline bool may_have_canonical_parts(char32_t c) noexcept {
    if (c < 0x0900 || c > 0x097F) return true;
    return c == 0x0929 || c == 0x0931 || c == 0x0934 || (c >= 0x0958 && c <= 0x095F);
}

// Whether a character of a Devanagari span can neither compose with the one
// before it nor be moved by a reordering of marks: below the combining
// marks, or in the Devanagari block but neither its nukta (the second part
// of every composite the block has) nor a stress sign (besides the virama,
// the block's only marks with a combining class). A span of such
// characters composes nothing.
inline bool devanagari_character_composes_nothing(char32_t c) noexcept {
    return c < 0x0300 || (c >= 0x0900 && c <= 0x097F && c != 0x093C && (c < 0x0951 || c > 0x0954));
}

// A half-open byte range of the span's text.
struct Syllable {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const Syllable&) const = default;
};

struct ClusteredChar {
    FeatureTags feature_tags;
    char32_t character = 0;
    std::uint32_t cluster = 0;  // byte offset from the span start
    bool missing = false;       // no face of the chain maps it: glyph 0
};

// The characters the analysis reads: in text order after normalization
// (a composed letter stands at its first character's offset, the parts of
// a split one share its offset), with the length of the span's text.
struct DevanagariText {
    std::span<const ClusteredChar> chars;
    std::size_t size = 0;
    // The text's syllable_ranges when the caller has them already (every
    // pass of a span reads the same ones); found again where absent.
    const std::vector<Syllable>* syllables = nullptr;
};

// In text order; whitespace belongs to none.
std::vector<Syllable> syllable_ranges(const DevanagariText& text);
// The same into `out` (its memory reused: a span finds them at every call).
void syllable_ranges(const DevanagariText& text, std::vector<Syllable>& out);
std::vector<Syllable> syllable_ranges(std::string_view text);

// The consonants a font gives a below-base or a post-base form: those its
// 'blwf' or 'pstf' lookups change when a virama stands beside them. Such a
// consonant at the end of a cluster is not the cluster's base; the base is
// the last consonant before it that has neither form.
struct ConsonantForms {
    std::bitset<128> below;  // by code point - U+0900
    std::bitset<128> post;
    static bool covers(char32_t c) { return c >= 0x0900 && c < 0x0980; }
    bool has_below(char32_t c) const { return covers(c) && below[c - 0x0900]; }
    bool has_post(char32_t c) const { return covers(c) && post[c - 0x0900]; }
};

// The Devanagari consonants, in code point order (what a font is asked
// about).
std::span<const char32_t> devanagari_consonants();

// Every character of the text (a byte that starts no valid UTF-8
// sequence stands for U+FFFD), in text order, without tags.
std::vector<ClusteredChar> clustered_chars(std::string_view text);

// Moves each vowel sign I that follows a consonant before the whole
// consonant-virama chain ending in that consonant (a nukta stays with its
// consonant); records keep their own offsets.
void reorder_vowel_sign_i(std::vector<ClusteredChar>& chars);

// Adds 'rphf', 'half', 'pref' and the shaper's own 'imtr' (vowel sign I)
// to the glyphs of the characters they belong to. `reph`: whether the
// font forms a reph from RA + virama; where it does not, a leading RA is
// an ordinary consonant (half form before the next one), never moved.
// `older_model` (lookups under the older 'deva' tag): 'blwf', 'abvf' and
// 'pstf' go to what follows the syllable's base and to a RA + virama
// before it. With `forms` (and not the older model) the base is found by
// what the font forms: 'half' and 'blwf' go to what stands before the
// base, 'blwf', 'abvf' and 'pstf' to what follows it, the base itself
// takes none of them; then `bases`, where given, is filled as
// devanagari_base_offsets fills it (and left empty otherwise), and with
// `numbered` the glyphs are numbered as number_devanagari_syllables numbers
// them (otherwise their numbers are left as they are).
void add_devanagari_form_tags(const DevanagariText& text, std::vector<Glyph>& glyphs, bool reph = true,
                              bool older_model = false, const ConsonantForms* forms = nullptr,
                              std::vector<std::optional<std::uint32_t>>* bases = nullptr, bool numbered = false);
void add_devanagari_form_tags(std::string_view text, std::vector<Glyph>& glyphs, bool reph = true,
                              bool older_model = false, const ConsonantForms* forms = nullptr);

// The byte offset of each syllable's base character (by syllable index,
// in text order; none where the syllable has no base), found as
// add_devanagari_form_tags finds it with `forms`.
std::vector<std::optional<std::uint32_t>> devanagari_base_offsets(const DevanagariText& text,
                                                                  const ConsonantForms& forms, bool reph);

// A glyph that lookups made of the base (or what follows it) with
// characters before it keeps no half-form tag: a half form joins a
// consonant and its virama, and the virama after such a conjunct follows
// the base, where no half form goes. Glyphs must carry their syllable
// numbers (number_devanagari_syllables).
void drop_half_tags_past_base(const std::vector<std::optional<std::uint32_t>>& bases, std::vector<Glyph>& glyphs);

// Numbers each glyph with its syllable (1 up, in text order; 0 outside
// every syllable), so that no lookup joins glyphs of two syllables.
void number_devanagari_syllables(const DevanagariText& text, std::vector<Glyph>& glyphs);

// After substitution: per syllable the pre-base move and the reph move,
// then the dependent-sign cluster merge over the whole buffer. With the
// syllables' `bases` (devanagari_base_offsets, as the tags were given),
// the vowel sign I and the reph pass no virama after the base.
void reorder_devanagari_glyphs(const DevanagariText& text, std::vector<Glyph>& glyphs,
                               const std::vector<std::optional<std::uint32_t>>* bases = nullptr);
void reorder_devanagari_glyphs(std::string_view text, std::vector<Glyph>& glyphs,
                               const std::vector<std::optional<std::uint32_t>>* bases = nullptr);

}  // namespace qv::text::shaping
