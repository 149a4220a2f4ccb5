#include "text/shaping/shape_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "text/shaping/bidi_resolution.hpp"
#include "text/shaping/line_breaks.hpp"
#include "text/shaping/mark_composition.hpp"
#include "text/shaping/shape_span.hpp"
#include "text/shaping/scratch_vector.hpp"
#include "text/shaping/text_characters.hpp"
#include "text/unicode/bidi_class.hpp"
#include "text/unicode/normalization.hpp"
#include "text/unicode/script.hpp"

namespace qv::text::shaping {

namespace {

using text::unicode::Script;

Tag tag_of(std::string_view four) {
    return (Tag(std::uint8_t(four[0])) << 24) | (Tag(std::uint8_t(four[1])) << 16) |
           (Tag(std::uint8_t(four[2])) << 8) | Tag(std::uint8_t(four[3]));
}

// The scripts the span shaper shapes, with their OpenType tags: those it
// has rules for (Arabic joining, Devanagari syllables), and those that need
// no reordering, joining or composition, which take the common features
// only. Other scripts (Indic ones without rules here, Thai, Khmer, Hangul,
// Syriac, Mongolian, ...) would be drawn wrong, so they are refused.
constexpr std::array<std::pair<Script, Tag>, 40> kShapedScripts{{
    {Script::Arabic, make_tag("arab")},
    {Script::Devanagari, make_tag("deva")},
    {Script::Hebrew, make_tag("hebr")},
    {Script::Latin, make_tag("latn")},
    {Script::Armenian, make_tag("armn")},
    {Script::Bamum, make_tag("bamu")},
    {Script::Bopomofo, make_tag("bopo")},
    {Script::Braille, make_tag("brai")},
    {Script::CanadianAboriginal, make_tag("cans")},
    {Script::Carian, make_tag("cari")},
    {Script::Cherokee, make_tag("cher")},
    {Script::Coptic, make_tag("copt")},
    {Script::Cuneiform, make_tag("xsux")},
    {Script::Cypriot, make_tag("cprt")},
    {Script::Cyrillic, make_tag("cyrl")},
    {Script::Deseret, make_tag("dsrt")},
    {Script::Ethiopic, make_tag("ethi")},
    {Script::Georgian, make_tag("geor")},
    {Script::Glagolitic, make_tag("glag")},
    {Script::Gothic, make_tag("goth")},
    {Script::Greek, make_tag("grek")},
    {Script::Han, make_tag("hani")},
    {Script::Hiragana, make_tag("kana")},
    {Script::Katakana, make_tag("kana")},
    {Script::LinearA, make_tag("lina")},
    {Script::LinearB, make_tag("linb")},
    {Script::Lisu, make_tag("lisu")},
    {Script::Lycian, make_tag("lyci")},
    {Script::Lydian, make_tag("lydi")},
    {Script::Ogham, make_tag("ogam")},
    {Script::OldItalic, make_tag("ital")},
    {Script::OldPersian, make_tag("xpeo")},
    {Script::Osage, make_tag("osge")},
    {Script::Runic, make_tag("runr")},
    {Script::Shavian, make_tag("shaw")},
    {Script::Tifinagh, make_tag("tfng")},
    {Script::Ugaritic, make_tag("ugar")},
    {Script::Vai, make_tag("vai ")},
    {Script::Yi, make_tag("yi  ")},
    // Unassigned and private-use characters (icon fonts): the default system.
    {Script::Unknown, make_tag("DFLT")},
}};

bool is_hard_break(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Characters that never need a face of their own: they take their
// neighbours' (and get no glyph in the span).
inline bool is_default_ignorable(char32_t c) {
    if (c < 0x00AD) return false;  // most text: checked first
    // Below U+115F (Latin with marks, Greek, Cyrillic, Arabic, Hebrew, the
    // Indic scripts): three to test.
    if (c < 0x115F) return c == 0x00AD || c == 0x034F || c == 0x061C;
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
           (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool is_weak_script(Script s) { return s == Script::Common || s == Script::Inherited; }

// The tag of a script the span shaper shapes; none for the others.
std::optional<Tag> shaped_script_tag(Script s) {
    const auto* found = std::find_if(kShapedScripts.begin(), kShapedScripts.end(),
                                     [&](const auto& entry) { return entry.first == s; });
    if (found == kShapedScripts.end()) return std::nullopt;
    return found->second;
}

// The level traits of a text's characters, gathered by the walk that
// decodes it: most texts are all at level 0, or (a right-to-left word or
// label) all at level 1, and only a text that is neither is decoded again
// for the whole bidi resolution, which gives the same levels to those two.
struct LevelTraits {
    std::uint8_t every = kLeavesLevelZero | kLeavesLevelOne;  // what every character leaves
    std::uint8_t some = 0;  // what some character is
    void add(char32_t value) {
        const std::uint8_t traits = level_traits_of(value);
        every &= traits;
        some |= traits;
    }
    bool level_zero() const { return (every & kLeavesLevelZero) != 0; }
    bool level_one() const {
        return !level_zero() && (every & kLeavesLevelOne) != 0 && (some & kRightToLeftLetter) != 0;
    }
};

// The character at byte `at` of `text` as a new record of `chars`, with
// its bytes and value, its traits taken in `levels`; `at` moves past it.
// (Inlined into both walks: as a call, it saved and restored their
// registers at every character.)
[[gnu::always_inline]] inline Character& append_character(std::string_view text, std::size_t& at,
                                                          std::vector<Character>& chars, LevelTraits& levels) {
    const DecodedCharacter cp = decode_character(text, at);
    Character& c = chars.emplace_back();
    c.byte_start = at;
    c.byte_end = at + cp.length;
    c.value = cp.value;
    at += cp.length;
    levels.add(cp.value);
    return c;
}

// The text's characters decoded as the entry decodes them, with their
// scripts, in one walk. Common and Inherited characters take the script of
// the nearest earlier character that has a real one, else of the nearest
// later one, else Latin: only those before the first real one have no
// earlier one, and they get its tag once it comes. Neighbours mostly share
// a script: its tag is looked up once a run. The same walk takes each
// character's glyph where the first face's memo knows it (as the chain
// would answer), so that most characters need no second look; `settled`
// says whether every one was. Stops at the first script the span shaper
// refuses. (Out of line: inlined in the entry's long body, its walk kept
// its values in memory for want of registers.)
[[gnu::noinline]] Result<void, TextError> decode_and_detect(std::string_view text, std::vector<Character>& chars,
                                                            text::font::ChainFaces& faces, bool& settled,
                                                            LevelTraits& levels) {
    std::optional<Script> earlier;
    std::size_t pending = 0;  // leading characters, before any of a real script
    std::optional<Script> last;
    Tag last_tag = 0;
    bool all = true;
    for (std::size_t at = 0; at < text.size();) {
        Character& c = append_character(text, at, chars, levels);
        const char32_t value = c.value;
        const Script own = text::unicode::script_of(static_cast<std::uint32_t>(value));
        if (!is_weak_script(own)) earlier = own;
        if (!earlier) {
            ++pending;
        } else {
            if (*earlier != last) {
                const auto tag = shaped_script_tag(*earlier);
                if (!tag)
                    return unexpected(TextError::unsupported_script(std::string(text::unicode::script_name(*earlier))));
                last = *earlier;
                last_tag = *tag;
            }
            c.script = last_tag;
            if (pending != 0) {
                for (std::size_t k = chars.size() - 1 - pending; k + 1 < chars.size(); ++k) chars[k].script = last_tag;
                pending = 0;
            }
        }
        if (value >= 0x20 && !is_hard_break(value) && !is_default_ignorable(value))
            if (const std::uint16_t glyph = faces.known_first_glyph(static_cast<std::uint32_t>(value))) {
                c.font_index = 0;
                c.glyph = glyph;
                c.mapped = true;
                continue;
            }
        all = false;
    }
    if (pending != 0) {
        // No character of a real script: all of them Latin.
        const auto tag = shaped_script_tag(Script::Latin);
        if (!tag) return unexpected(TextError::unsupported_script(std::string(text::unicode::script_name(Script::Latin))));
        for (Character& c : chars) c.script = *tag;
    }
    settled = all;
    return {};
}

// The first face of the chain that maps the canonical parts of a character
// (shortest split, as the span splits it).
Result<std::optional<std::size_t>, TextError> decomposing_face(text::font::ChainFaces& faces, char32_t value) {
    if (!text::unicode::canonical_decomposition(static_cast<std::uint32_t>(value))) return std::optional<std::size_t>{};
    std::vector<ClusteredChar> parts;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        auto face = faces.face_at(i);
        if (!face) return unexpected(TextError::from_font(std::move(face).error()));
        if (append_decomposition(**face, value, true, 0, parts)) return std::optional<std::size_t>{i};
    }
    return std::optional<std::size_t>{};
}

// Each value once, in the order first met (a text's unmapped characters:
// most texts have none, and then no set is made).
std::vector<std::uint32_t> once_each(const std::vector<std::uint32_t>& values) {
    std::vector<std::uint32_t> once;
    std::unordered_set<std::uint32_t> listed;
    for (const std::uint32_t value : values)
        if (listed.insert(value).second) once.push_back(value);
    return once;
}

// Faces for the characters that have none of their own: the nearest
// earlier face, else the nearest later one, never across a hard break.
void inherit_faces(std::vector<Character>& chars) {
    std::optional<std::size_t> last;
    for (Character& c : chars) {
        if (c.hard_break) {
            last.reset();
        } else if (c.font_index) {
            last = c.font_index;
        } else {
            c.font_index = last;
        }
    }
    std::optional<std::size_t> next;
    for (std::size_t i = chars.size(); i-- > 0;) {
        Character& c = chars[i];
        if (c.hard_break) next.reset();
        else if (c.font_index) next = c.font_index;
        else c.font_index = next;
    }
}

}  // namespace

std::vector<std::size_t> ShapedText::legal_breaks() const { return line_breaks(text); }

std::vector<text::font::FaceDescriptor> ShapedText::descriptors() const {
    if (!collection) return {};
    return collection->descriptors();
}

Result<std::shared_ptr<const ShapedText>, TextError> shape(std::string_view text,
                                                           std::shared_ptr<const text::font::FontCollection> collection,
                                                           std::optional<std::string_view> script, float size,
                                                           std::optional<std::string_view> language,
                                                           std::span<const FeatureSetting> features) {
    if (!std::isfinite(size) || !(size > 0)) return unexpected(TextError::invalid_size());
    // Clusters and character offsets are kept in four bytes.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) return unexpected(TextError::text_too_long(text.size()));
    text::font::ChainFaces faces(*collection);
    // Leased before the walk, so that its memo answers there; a face that
    // fails to read fails again, with its error, where a glyph is asked of it.
    if (!faces.empty()) (void)faces.face_at(0);
    // The text's characters, decoded once: a stray byte reads as one
    // U+FFFD, as every text-wide walk reads it. Without a script given,
    // the same walk detects the scripts and takes the glyphs the first
    // face's memo knows (a refused script is reported after the language
    // tag is checked, as the separate walks did).
    struct CharacterRecords;
    ScratchVector<Character, CharacterRecords> records;
    std::vector<Character>& chars = *records;
    chars.reserve(text.size());
    bool settled = false;
    LevelTraits traits;
    if (!script) {
        auto detected = decode_and_detect(text, chars, faces, settled, traits);
        if (!detected) {
            if (language && language->size() != 4) return unexpected(TextError::malformed("language tag"));
            return unexpected(std::move(detected).error());
        }
    } else {
        for (std::size_t at = 0; at < text.size();) append_character(text, at, chars, traits);
    }
    const bool level_zero = traits.level_zero();
    const bool level_one = traits.level_one();
    std::vector<std::uint8_t> levels = level_zero ? std::vector<std::uint8_t>(chars.size(), 0)
                                       : level_one ? std::vector<std::uint8_t>(chars.size(), 1)
                                                   : resolve_bidi_levels(text);

    if (script) {
        if (script->size() != 4) return unexpected(TextError::malformed("script tag"));
        const Tag tag = tag_of(*script);
        const bool shaped = std::any_of(kShapedScripts.begin(), kShapedScripts.end(),
                                        [&](const auto& entry) { return entry.second == tag; });
        if (!shaped) return unexpected(TextError::unsupported_script(std::string(*script)));
        for (Character& c : chars) c.script = tag;
    }
    std::optional<Tag> language_tag;
    if (language) {
        if (language->size() != 4) return unexpected(TextError::malformed("language tag"));
        language_tag = tag_of(*language);
    }

    std::vector<std::uint32_t> missing;
    // Most texts have a face for every character: they have no face to
    // inherit and no missing character to place.
    bool every_one_faced = true;
    for (std::size_t i = 0; !(settled && level_zero) && i < chars.size(); ++i) {
        Character& c = chars[i];
        c.level = levels[i];
        if (c.mapped) continue;  // its glyph taken already
        const char32_t value = c.value;
        if (is_hard_break(value)) {
            c.hard_break = true;
            every_one_faced = false;
        } else if (is_default_ignorable(value)) {
            every_one_faced = false;
        } else {
            auto found = faces.glyph_for(static_cast<std::uint32_t>(value));
            if (found) {
                c.font_index = found->first;
                c.glyph = found->second;
                c.mapped = true;
                continue;
            }
            every_one_faced = false;
            if (found.error().kind == text::font::TextError::Kind::MissingGlyph && !collection->fonts().empty()) {
                // A precomposed character no face maps is drawn from its
                // canonical parts by the first face that maps them all.
                auto face = decomposing_face(faces, value);
                if (!face) return unexpected(std::move(face).error());
                if (*face) {
                    c.font_index = **face;
                    c.mapped = true;
                    c.decomposed = true;
                    continue;
                }
                // One unmapped character (a control, an emoji) must not cost
                // the whole text: it becomes glyph 0 of a neighbour's face.
                c.mapped = true;
                c.missing = true;
                missing.push_back(static_cast<std::uint32_t>(value));
            } else {
                return unexpected(TextError::from_font(std::move(found).error()));
            }
        }
    }
    if (!every_one_faced) {
        inherit_faces(chars);
        for (Character& c : chars)
            if (c.missing && !c.font_index) c.font_index = 0;  // nothing around it maps either
    }
    // Default-initialised: every member has its own initialiser, and a
    // value-initialised block would first be zeroed whole.
    auto out = std::make_shared_for_overwrite<ShapedText>();
    for (std::size_t start = 0; start < chars.size();) {
        const Character& first = chars[start];
        if (!first.font_index || first.hard_break) {
            ++start;
            continue;
        }
        std::size_t end = start + 1;
        bool mapped = first.mapped;
        while (end < chars.size() && chars[end].font_index == first.font_index && !chars[end].hard_break &&
               chars[end].script == first.script && chars[end].level % 2 == first.level % 2) {
            mapped = mapped || chars[end].mapped;
            ++end;
        }
        if (mapped)
            QV_TRY(shape_span_into(text, start, end, chars, faces, language_tag, features, out->runs.emplace_back()));
        start = end;
    }
    out->text = std::string(text);
    out->levels = std::move(levels);
    if (!missing.empty()) out->missing_codepoints = once_each(missing);
    out->collection = std::move(collection);
    out->size = size;
    return std::shared_ptr<const ShapedText>(std::move(out));
}

}  // namespace qv::text::shaping
