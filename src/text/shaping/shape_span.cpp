#include "text/shaping/shape_span.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "text/shaping/arabic_joining.hpp"
#include "text/shaping/devanagari.hpp"
#include "text/shaping/effective_features.hpp"
#include "text/shaping/face_shaping_data.hpp"
#include "text/shaping/gpos_apply.hpp"
#include "text/shaping/gpos_positioning.hpp"
#include "text/shaping/gsub_apply.hpp"
#include "text/shaping/layout_table.hpp"
#include "text/shaping/legacy_kern.hpp"
#include "text/shaping/mark_composition.hpp"
#include "text/shaping/opentype_views.hpp"
#include "text/shaping/positioning_glyph.hpp"
#include "text/shaping/scratch_vector.hpp"
#include "text/shaping/span_code_point.hpp"
#include "text/shaping/text_characters.hpp"
#include "text/unicode/normalization.hpp"

namespace qv::text::shaping {
namespace {

const Tag kArabic = make_tag("arab");
const Tag kHebrew = make_tag("hebr");
const Tag kGsubTable = make_tag("GSUB");
const Tag kDevanagari = make_tag("deva");
const Tag kDevanagariLookups = make_tag("dev2");

// A stray byte reads as one replacement character so every walk moves on.
void span_code_points(std::string_view text, std::vector<SpanCodePoint>& out) {
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const DecodedCharacter cp = decode_character(text, at);
        out.push_back({cp.value, static_cast<std::uint32_t>(at)});
        at += cp.length;
    }
}

// The span's character records from its code points (`records`: the
// span's own, one per code point in text order): whether any is a mark.
// Out of line: inlined in the span's long body, the walk kept its
// counters in memory for want of registers.
[[gnu::noinline]] bool span_characters(const text::font::ParsedFace& face, std::span<const SpanCodePoint> cps,
                                       std::span<const Character> records, std::size_t span_start,
                                       std::span<const std::uint32_t> missing, bool indic,
                                       std::vector<ClusteredChar>& chars) {
    bool written_marks = false;
    for (std::size_t k = 0; k < cps.size(); ++k) {
        const auto [value, offset] = cps[k];
        // The record of the code point (one per code point, in text order).
        const Character* record =
            k < records.size() && records[k].byte_start == span_start + offset ? &records[k] : nullptr;
        const bool missing_here =
            record ? record->missing : std::binary_search(missing.begin(), missing.end(), offset);
        const bool is_mark = text::unicode::is_mark(static_cast<std::uint32_t>(value));
        const bool with_marks =
            (is_mark && k > 0) || (k + 1 < cps.size() && text::unicode::is_mark(static_cast<std::uint32_t>(cps[k + 1].value)));
        const bool whole = indic || with_marks;
        // (Devanagari RRA stays whole where the face maps it: it is a
        // letter of its own to Indic shapers, not RA with a nukta.)
        const bool split_here =
            (record && record->decomposed) ||
            (whole && !missing_here && !(indic && value == 0x0931) && may_have_canonical_parts(value));
        written_marks = written_marks || is_mark;
        if (split_here && append_decomposition(face, value, !whole, offset, chars)) continue;
        // Made in place: a record built aside is moved in and its tags'
        // storage freed, for every character.
        ClusteredChar& kept = chars.emplace_back();
        kept.character = value;
        kept.cluster = offset;
        kept.missing = missing_here;
    }
    return written_marks;
}

// Whether composition leaves a Devanagari span's characters as they are.
// Most words are such; they skip the composition's walk.
bool devanagari_composes_nothing(std::span<const ClusteredChar> chars) {
    return std::all_of(chars.begin(), chars.end(),
                       [](const ClusteredChar& c) { return devanagari_character_composes_nothing(c.character); });
}

bool is_variation_selector(char32_t c) {
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180D) ||
           c == 0x180F;
}

// Whether every character of the span has the glyph the chain found for
// it and none is a mark, a character to skip or a variation selector: the
// general walk then makes one glyph a character, the chain's, in text
// order, with no composition to do.
bool is_plain_character(const Character& c) {
    if (!c.mapped || c.missing || c.decomposed || c.glyph == 0) return false;
    const char32_t value = c.value;
    if (value < 0x0300) return !is_skipped_character(value);
    return !text::unicode::is_mark(static_cast<std::uint32_t>(value)) && !is_skipped_character(value) &&
           !is_variation_selector(value);
}

// A character to skip (a joiner or non-joiner, a soft hyphen) that is not
// a mark or a variation selector: the general walk keeps its code point
// and makes it no glyph, with nothing to compose.
bool is_glyphless_character(const Character& c) {
    const char32_t value = c.value;
    return !c.missing && !c.decomposed && is_skipped_character(value) && !is_variation_selector(value) &&
           !text::unicode::is_mark(static_cast<std::uint32_t>(value));
}

// A plain span's code points and glyphs, straight from its records, in
// the one walk that finds it plain, with the digest of their ids where
// one is asked for; false, with both left empty, for a span that is not.
// (Out of line, as span_characters is, for the registers of its walk.)
[[gnu::noinline]] bool plain_span_glyphs(std::span<const Character> records, std::size_t span_start,
                                         std::vector<SpanCodePoint>& cps, std::vector<Glyph>& glyphs,
                                         GlyphDigest* digest) {
    cps.reserve(records.size());
    glyphs.reserve(records.size());
    for (const Character& c : records) {
        const auto offset = static_cast<std::uint32_t>(c.byte_start - span_start);
        if (!is_plain_character(c)) {
            // (A Persian word's non-joiner keeps its code point, for the
            // joining and the cluster the non-joiner claims, and no glyph.)
            if (is_glyphless_character(c)) {
                cps.push_back({c.value, offset});
                continue;
            }
            cps.clear();
            glyphs.clear();
            return false;
        }
        cps.push_back({c.value, offset});
        // Numbered here, in buffer order, as the first substitution pass
        // would number them: that pass then reads the glyphs once, not a
        // second time to write their serials.
        glyphs.emplace_back(c.glyph, offset).serial = glyphs.size();
        if (digest) digest->add(c.glyph);
    }
    return true;
}

// The positioning buffer of the substituted glyphs, each with its advance;
// false when the face has none for one. (Out of line, for the registers of
// its walk; the glyphs are done with their cluster lists.)
[[gnu::noinline]] bool positioning_glyphs(const text::font::ParsedFace& face, std::vector<Glyph>& glyphs,
                                          std::vector<PositioningGlyph>& buffer) {
    buffer.reserve(glyphs.size());
    // Read once for the span: each glyph's advance is then one load, and
    // only one not read before goes to the face.
    const text::font::KeptAdvances kept_advances = face.known_advances();
    for (Glyph& g : glyphs) {
        auto advance = kept_advances.find(g.glyph_id);
        if (!advance) advance = face.advance(g.glyph_id);
        if (!advance) return false;
        // Made in place: a record built aside and moved in costs as much
        // as the rest of this loop.
        buffer.emplace_back(g.glyph_id, g.cluster, std::move(g.source_clusters), *advance);
    }
    return true;
}

// The run's glyphs of a span that positioning leaves as it is: each
// glyph with its advance and no offset, as the positioning buffer would
// give them, with the same refusals in the same order (a glyph without an
// advance, then the face's unitsPerEm and chain index).
[[gnu::noinline]] Result<void, TextError> unpositioned_glyphs(const text::font::ParsedFace& face,
                                                              std::span<const Glyph> glyphs,
                                                              std::uint16_t units_per_em, std::size_t font_index,
                                                              std::uint32_t span_offset, std::vector<ShapedGlyph>& out) {
    const text::font::KeptAdvances kept_advances = face.known_advances();
    const std::size_t first = out.size();
    out.resize(first + glyphs.size());
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        const Glyph& g = glyphs[k];
        auto advance = kept_advances.find(g.glyph_id);
        if (!advance) advance = face.advance(g.glyph_id);
        if (!advance) {
            out.resize(first);
            return unexpected(TextError::malformed("hmtx advance"));
        }
        ShapedGlyph& s = out[first + k];
        s.font_index = static_cast<std::uint32_t>(font_index);
        s.cluster = g.cluster + span_offset;
        s.x_advance = *advance;
        s.glyph_id = g.glyph_id;
    }
    if (units_per_em == 0 || font_index > std::numeric_limits<std::uint32_t>::max()) {
        out.resize(first);
        return unexpected(TextError::malformed(units_per_em == 0 ? "head unitsPerEm" : "run length"));
    }
    return {};
}

// Whether the face's GPOS choice (its lookups all read well) can apply at
// none of the glyphs. (Out of line, as the walks above are.)
[[gnu::noinline]] bool leaves_unpositioned(const text::font::ParsedFace& face,
                                           const FaceShapingData::LookupIndices* chosen, std::span<const Glyph> glyphs) {
    return chosen && face.memo() && glyphs.size() <= CompactIndex::kMax &&
           chosen->ran_all.all.load(std::memory_order_acquire) && chosen->reach.none_of(glyphs);
}

// Tags that bring a lookup only to the glyphs carrying them; the base
// forms too in Devanagari spans, where the syllable's base decides which
// glyphs take them. (Asked for every stage of every span: a switch, not
// a search.)
bool is_per_glyph_tag(Tag tag, bool base_forms) {
    switch (tag) {
        case make_tag("isol"):
        case make_tag("init"):
        case make_tag("medi"):
        case make_tag("fina"):
        case make_tag("rphf"):
        case make_tag("half"):
        case make_tag("pref"):
            return true;
        case make_tag("blwf"):
        case make_tag("abvf"):
        case make_tag("pstf"):
            return base_forms;
        default:
            return false;
    }
}

// `missing`: the span offsets, ascending, of the characters the entry found
// in no face; they take glyph 0. Any other unmapped character is a fault.
Result<void, TextError> map_characters(const text::font::ParsedFace& face, std::span<const ClusteredChar> chars,
                                       std::span<const std::uint32_t> missing, std::span<const Character> mapped,
                                       std::size_t span_start, std::vector<Glyph>& glyphs) {
    glyphs.reserve(chars.size());
    // The glyph the chain found for the character at a span offset, if it
    // is still that character (composition makes others).
    // The characters come in text order but for a few moved ones (the
    // vowel sign I), so the record after the last one found is tried first.
    std::size_t next_record = 0;
    const auto known = [&](const ClusteredChar& c) -> std::uint16_t {
        const std::size_t offset = span_start + c.cluster;
        const Character* at = nullptr;
        if (next_record < mapped.size() && mapped[next_record].byte_start == offset) {
            at = &mapped[next_record];
        } else {
            const auto found = std::lower_bound(mapped.begin(), mapped.end(), offset,
                                                [](const Character& m, std::size_t o) { return m.byte_start < o; });
            if (found != mapped.end() && found->byte_start == offset) at = &*found;
        }
        if (!at) return 0;
        next_record = static_cast<std::size_t>(at - mapped.data()) + 1;
        return at->value == c.character ? at->glyph : 0;
    };
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const ClusteredChar& c = chars[k];
        if (is_skipped_character(c.character)) continue;
        std::uint16_t id = 0;
        // A variation selector after the character picks the sequence's
        // glyph when the face lists one; the selector itself has none.
        if (k + 1 < chars.size() && is_variation_selector(chars[k + 1].character))
            id = face.variant_glyph_index(static_cast<std::uint32_t>(c.character),
                                          static_cast<std::uint32_t>(chars[k + 1].character));
        else id = known(c);
        if (id == 0) id = face.glyph_index(static_cast<std::uint32_t>(c.character));
        if (id == 0 && !c.missing && !std::binary_search(missing.begin(), missing.end(), c.cluster))
            return unexpected(TextError::malformed("cmap glyph"));
        Glyph& glyph = glyphs.emplace_back(id, c.cluster);
        if (!c.feature_tags.empty()) glyph.feature_tags = c.feature_tags;
    }
    return {};
}

// What the lookup choice is given: the features turned off, and those the
// caller turned on. A feature on by default comes in only through the
// script's language system: the same tag's record of another script or
// language (a font may have several) brings lookups made for that one.
std::vector<FeatureSetting> choice_settings(std::vector<FeatureSetting> effective,
                                            std::span<const FeatureSetting> caller) {
    std::erase_if(effective, [&](const FeatureSetting& f) {
        return f.enabled && std::none_of(caller.begin(), caller.end(),
                                         [&](const FeatureSetting& c) { return c.tag == f.tag && c.enabled; });
    });
    return effective;
}

Tag devanagari_lookup_script(const LayoutTable& layout, Tag script);

// Arabic letters take their joining forms one form after another, each
// form's lookups seeing what the forms before made (a font's contextual
// isolated form may read a neighbour that only a later final form would
// change): the composition features first, then isol, fina, medi and init,
// then the required ligatures, the contextual alternates, and the rest.
// Each group runs its lookups in LookupList order; a lookup that features
// of two groups list runs in both, each time for its group's features.
std::vector<SelectedLookup> arabic_stages(std::vector<SelectedLookup> selected) {
    static const std::array<std::array<Tag, 2>, 8> kGroups = {{{make_tag("ccmp"), make_tag("locl")},
                                                               {make_tag("isol"), 0},
                                                               {make_tag("fina"), 0},
                                                               {make_tag("medi"), 0},
                                                               {make_tag("init"), 0},
                                                               {make_tag("rlig"), 0},
                                                               {make_tag("rclt"), make_tag("calt")},
                                                               {0, 0}}};
    const auto group_of = [](Tag tag) {
        for (std::size_t g = 0; g + 1 < kGroups.size(); ++g)
            if (kGroups[g][0] == tag || (kGroups[g][1] != 0 && kGroups[g][1] == tag)) return g;
        return kGroups.size() - 1;
    };
    std::vector<SelectedLookup> staged;
    staged.reserve(selected.size());
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
        for (const SelectedLookup& entry : selected) {
            SelectedLookup part{entry.lookup_index, {}};
            for (const Tag tag : entry.tags)
                if (group_of(tag) == g) part.tags.push_back(tag);
            if (!part.tags.empty()) staged.push_back(std::move(part));
        }
    }
    return staged;
}

Result<std::vector<SelectedLookup>, TextError> choose_gsub_stages(std::span<const std::uint8_t> gsub_bytes, Tag script,
                                                                  std::optional<Tag> language,
                                                                  std::span<const FeatureSetting> features) {
    auto effective_result = effective_features(gsub_bytes, script, language.has_value(),
                                                     language.value_or(0), features);
    if (!effective_result) return unexpected(std::move(effective_result).error());
    auto effective = choice_settings(std::move(*effective_result), features);
    auto layout_result = LayoutTable::parse(gsub_bytes);
    if (!layout_result) return unexpected(std::move(layout_result).error());
    auto layout = std::move(*layout_result);
    const Tag lookup_script = devanagari_lookup_script(layout, script);
    auto selected = layout.selected_feature_lookups(lookup_script, language, effective);
    if (!selected || script != kArabic) return selected;
    return arabic_stages(std::move(*selected));
}

Result<std::vector<std::uint16_t>, TextError> choose_gpos_lookups(std::span<const std::uint8_t> gpos_bytes, Tag script,
                                                                  std::optional<Tag> language,
                                                                  std::span<const FeatureSetting> features) {
    auto effective_result = effective_features(gpos_bytes, script, language.has_value(), language.value_or(0), features);
    if (!effective_result) return unexpected(std::move(effective_result).error());
    auto effective = choice_settings(std::move(*effective_result), features);
    auto layout_result = LayoutTable::parse(gpos_bytes);
    if (!layout_result) return unexpected(std::move(layout_result).error());
    auto layout = std::move(*layout_result);
    const Tag lookup_script = devanagari_lookup_script(layout, script);
    return layout.selected_lookup_indices(lookup_script, language, effective);
}

// Devanagari lookups are under 'dev2' in current fonts, under the older
// 'deva' in fonts made before it; the newer wins where a font has both.
Tag devanagari_lookup_script(const LayoutTable& layout, Tag script) {
    if (script != kDevanagari) return script;
    return layout.lists_script(kDevanagariLookups) || !layout.lists_script(kDevanagari) ? kDevanagariLookups
                                                                                         : kDevanagari;
}

// The choice from the face's kept ones when it has them, else made here.
// The face's store takes the chooser as a std::function: handed one
// reference, it keeps it in place, where the chooser's own captures would
// need a heap block on every call, chosen before or not.
template <class Value, class Keep, class Choose>
Result<KeptChoice<Value>, TextError> lookup_choice(FaceShapingData* data, Keep keep, const LookupChoiceKey& key,
                                                   Choose choose) {
    if (data) return (data->*keep)(key, [&choose] { return choose(); });
    auto chosen = choose();
    if (!chosen) return unexpected(std::move(chosen).error());
    return KeptChoice<Value>(std::make_shared<const Value>(std::move(*chosen)));
}

// Which of the chosen lookups a substitution pass runs. Devanagari forms
// its letters (the basic features, one feature after another in this
// order) before its syllables are reordered, and applies the presentation
// features after, so that they see the glyphs where they are drawn.
// (Probe runs one basic feature's lookups alone, to learn what the font
// forms with them.)
enum class GsubPhase : std::uint8_t { All, IndicBasic, IndicPresentation, Probe };

constexpr std::array<Tag, 13> kIndicBasic = {make_tag("locl"), make_tag("ccmp"), make_tag("nukt"), make_tag("akhn"),
                                             make_tag("rphf"), make_tag("rkrf"), make_tag("pref"), make_tag("blwf"),
                                             make_tag("abvf"), make_tag("half"), make_tag("pstf"), make_tag("vatu"),
                                             make_tag("cjct")};

// The basic features (by bit, in kIndicBasic's order) that reach every
// glyph, with or without the base forms' per-glyph tags: found once, not
// for every feature of every span.
std::uint16_t every_glyph_basic_features(bool base_forms) {
    static const std::array<std::uint16_t, 2> kMasks = [] {
        std::array<std::uint16_t, 2> masks{};
        for (std::size_t f = 0; f < kIndicBasic.size(); ++f)
            for (const bool with_base_forms : {false, true})
                if (!is_per_glyph_tag(kIndicBasic[f], with_base_forms))
                    masks[with_base_forms ? 1 : 0] = static_cast<std::uint16_t>(masks[with_base_forms ? 1 : 0] | (1u << f));
        return masks;
    }();
    return kMasks[base_forms ? 1 : 0];
}

// A basic feature's bit (as above); 0 for another tag. A switch: asked
// of every tag of every glyph of a span.
std::uint16_t basic_feature_bit(Tag tag) {
    static_assert(kIndicBasic.size() == 13);
    switch (tag) {
        case kIndicBasic[0]: return 1u << 0;
        case kIndicBasic[1]: return 1u << 1;
        case kIndicBasic[2]: return 1u << 2;
        case kIndicBasic[3]: return 1u << 3;
        case kIndicBasic[4]: return 1u << 4;
        case kIndicBasic[5]: return 1u << 5;
        case kIndicBasic[6]: return 1u << 6;
        case kIndicBasic[7]: return 1u << 7;
        case kIndicBasic[8]: return 1u << 8;
        case kIndicBasic[9]: return 1u << 9;
        case kIndicBasic[10]: return 1u << 10;
        case kIndicBasic[11]: return 1u << 11;
        case kIndicBasic[12]: return 1u << 12;
        default: return 0;
    }
}

// The basic features some glyph carries (by bit, as above).
std::uint16_t carried_basic_features(const std::vector<Glyph>& glyphs) {
    std::uint16_t carried = 0;
    for (const Glyph& g : glyphs)
        for (const Tag tag : g.feature_tags) carried = static_cast<std::uint16_t>(carried | basic_feature_bit(tag));
    return carried;
}

// Whether no glyph of the buffer is in the set.
bool none_in(const GlyphSet& set, const std::vector<Glyph>& glyphs) {
    return std::none_of(glyphs.begin(), glyphs.end(), [&](const Glyph& g) { return set.contains(g.glyph_id); });
}

// The stages of each basic feature, in stage order (a stage listing a
// feature twice still runs once for it), and the stages of the other
// features with those features alone. Found once per face and key; with
// the face's data, planned too.
void order_indic_stages(const FaceShapingData::Stages& chosen, FaceShapingData::DevanagariRules& rules,
                        const FaceShapingData* data = nullptr) {
    const std::vector<SelectedLookup>& stages = chosen.lookups;
    rules.basic_stages.clear();
    rules.presentation_stages.clear();
    rules.presentation_every_glyph.clear();
    rules.planned.clear();
    rules.planned_basic = 0;
    for (std::size_t s = 0; s < stages.size(); ++s) {
        std::uint16_t seen = 0;
        std::vector<Tag> others;
        for (const Tag tag : stages[s].tags) {
            const auto at = std::find(kIndicBasic.begin(), kIndicBasic.end(), tag);
            if (at == kIndicBasic.end()) {
                others.push_back(tag);
                continue;
            }
            const auto f = static_cast<std::uint8_t>(at - kIndicBasic.begin());
            if (seen & (1u << f)) continue;
            seen = static_cast<std::uint16_t>(seen | (1u << f));
            rules.basic_stages.emplace_back(f, static_cast<std::uint32_t>(s));
        }
        if (others.empty()) continue;
        // (Devanagari passes bring the base forms per glyph too.)
        const bool every_glyph =
            std::any_of(others.begin(), others.end(), [](Tag tag) { return !is_per_glyph_tag(tag, true); });
        rules.presentation_every_glyph.push_back(every_glyph ? 1 : 0);
        rules.presentation_stages.emplace_back(static_cast<std::uint32_t>(s), std::move(others));
    }
    std::stable_sort(rules.basic_stages.begin(), rules.basic_stages.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    rules.stage_count = stages.size();
    rules.stage_order_known = true;
    if (!data) return;
    const std::vector<std::optional<LookupView>>& views = data->gsub_lookups();
    const LookupGlyphSets& sets = data->gsub_glyph_sets();
    const auto plan = [&](std::uint32_t stage, std::uint32_t s, bool every_glyph) {
        const std::size_t index = stages[s].lookup_index;
        const GlyphSet& set = sets.of_lookup(index);
        rules.planned.push_back({set.digest(), &set, index < views.size() && views[index] ? &*views[index] : nullptr,
                                 static_cast<std::uint32_t>(index), stage, !set.every(), every_glyph});
    };
    const std::uint16_t every_glyph_features = every_glyph_basic_features(true);
    for (const auto& [f, s] : rules.basic_stages) plan(f, s, ((every_glyph_features >> f) & 1u) != 0);
    rules.planned_basic = rules.planned.size();
    for (std::size_t k = 0; k < rules.presentation_stages.size(); ++k)
        plan(static_cast<std::uint32_t>(k), rules.presentation_stages[k].first, rules.presentation_every_glyph[k] != 0);
}

// The stages chosen for the key, with the glyphs they can apply at (bits
// and digest) read from the face's glyph sets: none known without them,
// or where a stage may apply at any glyph.
Result<FaceShapingData::Stages, TextError> chosen_stages(const FaceShapingData* data,
                                                        std::span<const std::uint8_t> gsub_bytes,
                                                        const LookupChoiceKey& key) {
    auto lookups = choose_gsub_stages(gsub_bytes, key.script, key.language, key.features);
    if (!lookups) return unexpected(std::move(lookups).error());
    FaceShapingData::Stages stages;
    stages.lookups = std::move(*lookups);
    if (data) stages.reach = FaceShapingData::LookupReach::of(data->gsub_glyph_sets(), stages.lookups);
    return stages;
}

Result<KeptChoice<FaceShapingData::Stages>, TextError> gsub_stage_choice(FaceShapingData* data,
                                                                         std::span<const std::uint8_t> gsub_bytes,
                                                                         const LookupChoiceKey& key) {
    return lookup_choice<FaceShapingData::Stages>(data, &FaceShapingData::gsub_stages, key,
                                                  [&] { return chosen_stages(data, gsub_bytes, key); });
}

// A Devanagari phase over the face's plan of it (the base forms' tags in
// use), once every lookup of the phase is known to read well: the lookups
// substitute_with's phase loops would run, in their order, each passed
// by, run or failed as there, read from one array.
Result<void, TextError> substitute_planned(const GsubContext& context, const FaceShapingData::DevanagariRules& rules,
                                           bool basic, std::vector<Glyph>& glyphs,
                                           const std::vector<std::optional<std::uint32_t>>* bases) {
    using Planned = FaceShapingData::DevanagariRules::PlannedLookup;
    const std::span<const Planned> all(rules.planned);
    const std::span<const Planned> plan = basic ? all.first(rules.planned_basic) : all.subspan(rules.planned_basic);
    const GlyphDigest& digest = *context.digest;
    // As in substitute_with: the features no glyph carries as the phase
    // starts reach none later.
    const std::uint16_t carried = basic ? carried_basic_features(glyphs) : 0;
    constexpr std::uint32_t kHalf = 9;  // kIndicBasic's half forms
    static_assert(kIndicBasic[kHalf] == make_tag("half"));
    bool half_tags_left = basic && bases;  // dropped past the base before the first half lookup
    for (const Planned& e : plan) {
        const bool every_glyph = e.every_glyph;
        std::span<const Tag> tags;
        if (basic) {
            if (half_tags_left && e.stage >= kHalf) {
                drop_half_tags_past_base(*bases, glyphs);
                half_tags_left = false;
            }
            if (!every_glyph && ((carried >> e.stage) & 1u) == 0) continue;
            tags = std::span<const Tag>(&kIndicBasic[e.stage], 1);
        } else if (!every_glyph) {
            tags = rules.presentation_stages[e.stage].second;
        }
        if (!e.view) return unexpected(TextError::malformed("GSUB LookupList"));
        const GlyphTags applies{every_glyph ? std::span<const Tag>{} : tags};
        // The digest holds every glyph the buffer has held, and shares
        // bits with sets it holds none of: where no glyph the buffer holds
        // now is in the set, the lookup's pass would only count its tries
        // too (a few bit tests, against a pass's set-up).
        if (e.passable && (!digest.may_share_with(e.digest) || none_in(*e.set, glyphs))) {
            if (!passed_tries_fit(context, glyphs, applies)) return unexpected(gsub_work_limit());
            continue;
        }
        QV_TRY(apply_lookup_not_passed_by(context, *e.set, *e.view, glyphs, applies));
    }
    if (half_tags_left) drop_half_tags_past_base(*bases, glyphs);
    return {};
}

// What every substitution pass of a span reads the same: the chosen
// stages and the table's views. A Devanagari span runs two passes, each
// with its own budget and digest, over one such set-up.
struct GsubTables {
    KeptChoice<FaceShapingData::Stages> stages;
    GsubView view;
    std::optional<GdefView> parsed_gdef;  // where the face keeps none
    const GdefView* kept_gdef = nullptr;

    const GdefView* gdef() const { return kept_gdef ? kept_gdef : parsed_gdef ? &*parsed_gdef : nullptr; }
};

Result<GsubTables, TextError> gsub_tables_of(const text::font::ParsedFace& face, FaceShapingData* data,
                                             std::span<const std::uint8_t> gsub_bytes,
                                             KeptChoice<FaceShapingData::Stages> stages) {
    auto view = GsubView::parse(gsub_bytes);
    if (!view) return unexpected(TextError::malformed("GSUB"));
    GsubTables tables{std::move(stages), *view, std::nullopt, data ? data->gdef() : nullptr};
    if (!data)
        if (const auto gdef_bytes = face.shared_table(make_tag("GDEF"))) tables.parsed_gdef = GdefView::parse(*gdef_bytes);
    return tables;
}

Result<GsubTables, TextError> gsub_tables(const text::font::ParsedFace& face, FaceShapingData* data,
                                          std::span<const std::uint8_t> gsub_bytes, const LookupChoiceKey& key) {
    auto stages = gsub_stage_choice(data, gsub_bytes, key);
    if (!stages) return unexpected(std::move(stages).error());
    return gsub_tables_of(face, data, gsub_bytes, std::move(*stages));
}

// `numbered`: the digest of the glyphs' ids where the caller has it and
// the glyphs are numbered 1 to their count in order (a plain span's).
Result<void, TextError> substitute_with(const GsubTables& tables, const text::font::ParsedFace& face,
                                        FaceShapingData* data, std::span<const std::uint8_t> gsub_bytes,
                                        const LookupChoiceKey& key, std::vector<Glyph>& glyphs,
                                        GsubPhase phase = GsubPhase::All, bool base_forms = false, Tag probed = 0,
                                        const std::vector<std::optional<std::uint32_t>>* bases = nullptr,
                                        const FaceShapingData::DevanagariRules* rules = nullptr,
                                        const GlyphDigest* numbered = nullptr) {
    const Tag script = key.script;
    const auto& stages = tables.stages;

    // The glyphs' ids go into the digest in the walk that finds their
    // largest serial; those without one are numbered after it (none have
    // one on a span's first pass but a plain span's, which comes with its
    // digest and needs no walk).
    GlyphDigest digest;
    if (numbered) {
        digest = *numbered;
    } else {
        std::uint64_t serial = 0;
        bool unnumbered = false;
        for (const Glyph& g : glyphs) {
            serial = std::max(serial, g.serial);
            unnumbered = unnumbered || g.serial == 0;
            digest.add(g.glyph_id);
        }
        if (unnumbered)
            for (Glyph& g : glyphs)
                if (g.serial == 0) g.serial = ++serial;
    }

    const GsubView* const view = &tables.view;
    const GdefView* const gdef = tables.gdef();
    // One budget for the whole pass, whatever the lookups make of the buffer.
    GsubWorkLimit limit = GsubWorkLimit::for_span(glyphs.size());
    const GsubContext context{gdef,
                              gsub_bytes,
                              view,
                              script,
                              &limit,
                              data ? &data->gsub_glyph_sets() : nullptr,
                              data ? &data->gsub_lookups() : nullptr,
                              &digest};

    text::font::FaceMemo* const memo = face.memo();
    // One lookup under the features `tags` (those of the stage this pass
    // runs it for).
    // A stage that one of its features brings to every glyph needs no
    // test per glyph.
    // (A loop, not std::any_of: asked for every stage of every span, the
    // algorithm's unrolled search cost more than the few tags it reads.)
    const auto brings_to_every_glyph = [&](std::span<const Tag> tags) {
        for (const Tag tag : tags)
            if (!is_per_glyph_tag(tag, base_forms)) return true;
        return false;
    };
    // Set where every lookup of this pass is known to have read well.
    bool all_validated = false;
    const auto run = [&](const SelectedLookup& stage, std::span<const Tag> tags,
                         bool every_glyph) -> Result<void, TextError> {
        // A lookup whose types read well once reads well again.
        if (!all_validated && (!memo || !memo->lookup_validated(kGsubTable, stage.lookup_index))) {
            QV_TRY(validate_lookup_types(gsub_bytes, stage.lookup_index, script));
            if (memo) memo->set_lookup_validated(kGsubTable, stage.lookup_index);
        }
        std::optional<LookupView> read;
        const LookupView* lookup = lookup_of(context, stage.lookup_index, read);
        if (!lookup) return unexpected(TextError::malformed("GSUB LookupList"));
        const GlyphTags applies{every_glyph ? std::span<const Tag>{} : tags};
        // (As the pass itself would, but without its call: most lookups of
        // a word's passes are passed by here.)
        if (digest_passes_by(context, stage.lookup_index)) return count_passed_tries(context, glyphs, applies);
        return apply_lookup_over(context, stage.lookup_index, *lookup, glyphs, applies);
    };
    if (phase == GsubPhase::All) {
        for (const SelectedLookup& stage : stages->lookups)
            QV_TRY(run(stage, stage.tags, brings_to_every_glyph(stage.tags)));
        // Every lookup read well (into the memo, when the face has one).
        if (memo) stages->ran_all.all.store(true, std::memory_order_release);
        return {};
    }
    // The face's own rules (with its memo) planned the phase: once its
    // lookups are known to read well, it runs from the plan.
    if (memo && rules && rules->stage_order_known && rules->stage_count == stages->lookups.size() && base_forms &&
        context.glyph_sets && context.lookups &&
        (phase == GsubPhase::IndicBasic || phase == GsubPhase::IndicPresentation) &&
        rules->planned.size() == rules->basic_stages.size() + rules->presentation_stages.size()) {
        const bool basic = phase == GsubPhase::IndicBasic;
        const FaceShapingData::Validated& read_well = basic ? rules->basic_validated : rules->presentation_validated;
        if (read_well.all.load(std::memory_order_acquire)) return substitute_planned(context, *rules, basic, glyphs, bases);
    }
    // The order the face's rules keep, else found here (the probes that
    // the rules are derived from; made only then: the record is large).
    std::optional<FaceShapingData::DevanagariRules> found;
    if (!rules || !rules->stage_order_known || rules->stage_count != stages->lookups.size()) {
        order_indic_stages(*stages, found.emplace());
        rules = &*found;
    }
    // The face's own rules (with its memo) know whether a phase's lookups
    // all read well already.
    const FaceShapingData::Validated* validated = nullptr;
    if (memo && !found)
        validated = phase == GsubPhase::IndicBasic          ? &rules->basic_validated
                    : phase == GsubPhase::IndicPresentation ? &rules->presentation_validated
                                                            : nullptr;
    all_validated = validated && validated->all.load(std::memory_order_acquire);
    if (phase == GsubPhase::IndicBasic || phase == GsubPhase::Probe) {
        const auto& order = rules->basic_stages;
        // The basic features some glyph carries as the phase starts. A
        // lookup only copies a glyph's tags to what it makes of it, and the
        // half tags are only ever dropped, so a per-glyph feature that no
        // glyph carries now reaches none later: its lookups would try no
        // glyph, count no try and change nothing. They are passed by once
        // every lookup of the phase is known to read well (before that,
        // each is still read for its errors).
        const std::uint16_t carried = all_validated ? carried_basic_features(glyphs) : 0;
        const std::uint16_t every_glyph_features = every_glyph_basic_features(base_forms);
        std::size_t next = 0;
        for (std::size_t f = 0; f < kIndicBasic.size(); ++f) {
            const Tag& feature = kIndicBasic[f];
            const std::size_t from = next;
            while (next < order.size() && order[next].first == f) ++next;
            if (phase == GsubPhase::Probe && feature != probed) continue;
            // Only half lookups read the half tags: they are settled once,
            // after the conjuncts and below-base forms are made.
            if (bases && feature == make_tag("half")) drop_half_tags_past_base(*bases, glyphs);
            const std::span<const Tag> tags(&feature, 1);
            const bool every_glyph = from < next && (every_glyph_features & (1u << f)) != 0;
            if (all_validated && !every_glyph && (carried & (1u << f)) == 0) continue;
            for (std::size_t k = from; k < next; ++k) QV_TRY(run(stages->lookups[order[k].second], tags, every_glyph));
        }
        if (validated) validated->all.store(true, std::memory_order_release);
        return {};
    }
    // (The face's rules know which stages reach every glyph here.)
    const bool known = base_forms && rules->presentation_every_glyph.size() == rules->presentation_stages.size();
    for (std::size_t k = 0; k < rules->presentation_stages.size(); ++k) {
        const auto& [s, tags] = rules->presentation_stages[k];
        QV_TRY(run(stages->lookups[s], tags, known ? rules->presentation_every_glyph[k] != 0 : brings_to_every_glyph(tags)));
    }
    if (validated) validated->all.store(true, std::memory_order_release);
    return {};
}

// A pass over the stages chosen for the key.
Result<void, TextError> substitute_stages(const text::font::ParsedFace& face, FaceShapingData* data,
                                          std::span<const std::uint8_t> gsub_bytes, const LookupChoiceKey& key,
                                          KeptChoice<FaceShapingData::Stages> stages, std::vector<Glyph>& glyphs,
                                          GsubPhase phase = GsubPhase::All, bool base_forms = false, Tag probed = 0,
                                          const GlyphDigest* numbered = nullptr) {
    // A span none of whose glyphs any stage can apply at is changed by
    // none: once every stage has run and read well, it passes them all by
    // here, as each would pass itself by on the span's digest, without
    // reading the table. (Each such stage counts one try a glyph against
    // the pass's budget, which a thousand of them cannot spend.)
    constexpr std::size_t kStagesPassedBy = 1024;
    if (phase == GsubPhase::All && numbered && data && face.memo() &&
        stages->lookups.size() <= kStagesPassedBy && stages->ran_all.all.load(std::memory_order_acquire) &&
        stages->reach.none_of(glyphs, numbered))
        return {};
    auto tables = gsub_tables_of(face, data, gsub_bytes, std::move(stages));
    if (!tables) return unexpected(std::move(tables).error());
    return substitute_with(*tables, face, data, gsub_bytes, key, glyphs, phase, base_forms, probed, nullptr,
                           nullptr, numbered);
}

Result<void, TextError> substitute(const text::font::ParsedFace& face, FaceShapingData* data,
                                   std::span<const std::uint8_t> gsub_bytes, const LookupChoiceKey& key,
                                   std::vector<Glyph>& glyphs, GsubPhase phase = GsubPhase::All,
                                   bool base_forms = false, Tag probed = 0) {
    auto stages = gsub_stage_choice(data, gsub_bytes, key);
    if (!stages) return unexpected(std::move(stages).error());
    return substitute_stages(face, data, gsub_bytes, key, std::move(*stages), glyphs, phase, base_forms, probed);
}

// Whether the font's 'rphf' lookups turn RA + virama into something else:
// only then is a syllable's leading RA + virama a reph. Otherwise the RA
// is an ordinary consonant of the cluster, where it was written.
Result<bool, TextError> forms_reph(const text::font::ParsedFace& face, FaceShapingData* data,
                                   std::span<const std::uint8_t> gsub_bytes, const LookupChoiceKey& key) {
    const std::uint16_t ra = face.glyph_index(0x0930), virama = face.glyph_index(0x094D);
    if (ra == 0 || virama == 0) return false;
    std::vector<Glyph> probe{Glyph(ra, 0), Glyph(virama, 1)};
    for (Glyph& g : probe) g.feature_tags.push_back(make_tag("rphf"));
    QV_TRY(substitute(face, data, gsub_bytes, key, probe, GsubPhase::Probe, false, make_tag("rphf")));
    return !(probe.size() == 2 && probe[0].glyph_id == ra && probe[1].glyph_id == virama);
}

// Which consonants the font's 'blwf' and 'pstf' lookups change beside a
// virama (before or after it: fonts write either order), each lookup set
// run alone on the pair. Once per face and key.
Result<ConsonantForms, TextError> consonant_forms(const text::font::ParsedFace& face, FaceShapingData* data,
                                                  std::span<const std::uint8_t> gsub_bytes,
                                                  const LookupChoiceKey& key) {
    ConsonantForms forms;
    const std::uint16_t virama = face.glyph_index(0x094D);
    if (virama == 0) return forms;
    const Tag below = make_tag("blwf"), post = make_tag("pstf");
    const auto changes = [&](std::uint16_t a, std::uint16_t b, Tag feature) -> Result<bool, TextError> {
        std::vector<Glyph> probe{Glyph(a, 0), Glyph(b, 1)};
        for (Glyph& g : probe) g.feature_tags.push_back(feature);
        QV_TRY(substitute(face, data, gsub_bytes, key, probe, GsubPhase::Probe, true, feature));
        return !(probe.size() == 2 && probe[0].glyph_id == a && probe[1].glyph_id == b);
    };
    for (const char32_t c : devanagari_consonants()) {
        const std::uint16_t g = face.glyph_index(static_cast<std::uint32_t>(c));
        if (g == 0) continue;
        for (const auto& [feature, set] : {std::pair{below, &forms.below}, std::pair{post, &forms.post}}) {
            auto formed = changes(g, virama, feature);
            if (formed && !*formed) formed = changes(virama, g, feature);
            if (!formed) return unexpected(std::move(formed).error());
            if (*formed) set->set(c - 0x0900);
        }
    }
    return forms;
}

// `known`: the choice for the key where the span has it already. Where
// `made` is given, the choice used goes into it, and `all_kept` is
// cleared when the face does not keep that choice.
Result<void, TextError> position(const text::font::ParsedFace& face, FaceShapingData* data, const LookupChoiceKey& key,
                                 std::vector<PositioningGlyph>& buffer, bool right_to_left,
                                 const FaceShapingData::LookupIndices* known = nullptr,
                                 FaceShapingData::SpanChoices* made = nullptr, bool* all_kept = nullptr) {
    const std::vector<std::uint8_t>* const gpos = face.held_table(make_tag("GPOS"));
    if (!gpos) return apply_legacy_kern(face, buffer);
    const std::span<const std::uint8_t> gpos_bytes(*gpos);
    auto lookups_result = known ? Result<KeptChoice<FaceShapingData::LookupIndices>, TextError>(
                                      KeptChoice<FaceShapingData::LookupIndices>(known))
                                : lookup_choice<FaceShapingData::LookupIndices>(
        data, &FaceShapingData::gpos_lookups, key, [&]() -> Result<FaceShapingData::LookupIndices, TextError> {
            auto lookups = choose_gpos_lookups(gpos_bytes, key.script, key.language, key.features);
            if (!lookups) return unexpected(std::move(lookups).error());
            FaceShapingData::LookupIndices chosen;
            chosen.lookups = std::move(*lookups);
            if (data) chosen.reach = FaceShapingData::LookupReach::of(data->gpos_glyph_sets(), chosen.lookups);
            return chosen;
        });
    if (!lookups_result) return unexpected(std::move(lookups_result).error());
    if (made) {
        made->gpos = lookups_result->get();
        *all_kept = *all_kept && lookups_result->kept_by_face();
    }
    const FaceShapingData::LookupIndices& chosen = **lookups_result;
    // A span none of whose glyphs any lookup can apply at is left as it
    // is, once every lookup has been read well (and each would pass
    // itself by here): no attachment or cursive join is made to resolve.
    const bool kept = data && face.memo();
    if (kept && chosen.ran_all.all.load(std::memory_order_acquire) && buffer.size() <= CompactIndex::kMax &&
        chosen.reach.none_of(buffer))
        return {};
    // (The GPOS bytes are at hand and the face's data holds its GDEF's, so
    // both go straight to the pass.)
    auto positioned = data ? apply_gpos_tables(gpos_bytes, data->gdef_bytes(), buffer, chosen.lookups, key.script,
                                               face.memo(), &data->gpos_glyph_sets(), right_to_left, data->gdef(),
                                               &data->gpos_glyph_index())
                           : apply_gpos(face, buffer, chosen.lookups, key.script, nullptr, right_to_left);
    if (positioned && kept) chosen.ran_all.all.store(true, std::memory_order_release);
    return positioned;
}

// Whether the face's GPOS positions marks for the script: its language
// system lists 'mark' and the caller did not turn it off. (Features the
// caller turns on are not asked for: they do not make a face that lacks
// mark positioning for the script have it.)
bool positions_marks(const text::font::ParsedFace& face, Tag script, std::optional<Tag> language,
                     std::span<const FeatureSetting> features) {
    const auto gpos = face.shared_table(make_tag("GPOS"));
    if (!gpos) return false;
    auto layout = LayoutTable::parse(std::span<const std::uint8_t>(*gpos));
    if (!layout) return false;
    std::vector<FeatureSetting> turned_off;
    for (const FeatureSetting& f : features)
        if (!f.enabled) turned_off.push_back(f);
    const auto chosen = layout->selected_feature_lookups(script, language, turned_off);
    if (!chosen) return false;
    const Tag mark = make_tag("mark");
    return std::any_of(chosen->begin(), chosen->end(), [&](const SelectedLookup& s) {
        return std::find(s.tags.begin(), s.tags.end(), mark) != s.tags.end();
    });
}

}  // namespace

bool is_skipped_character_past_latin1(char32_t c) {
    // Most of the rest below U+115F (Latin with marks, Arabic,
    // Hebrew, the Indic scripts): three to test there.
    if (c < 0x115F) return c == 0x00AD || c == 0x034F || c == 0x061C;
    return (c >= 0x115F && c <= 0x1160) ||
           (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           c == 0xFFA0 || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0xE0000 && c <= 0xE0FFF) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x1D173 && c <= 0x1D17A);
}

namespace {

// A span outside the records or the text is a caller's fault; it is
// refused rather than read out of range.
bool is_valid_span(std::string_view text, std::size_t start, std::size_t end, std::span<const Character> characters) {
    if (start >= end || end > characters.size() || !characters[start].font_index) return false;
    const std::size_t span_start = characters[start].byte_start, span_end = characters[end - 1].byte_end;
    return span_start <= span_end && span_end <= text.size() && span_end - span_start <= UINT32_MAX;
}

Result<void, TextError> shape_span_on(std::string_view text, std::size_t start, std::size_t end,
                                      std::span<const Character> characters, const text::font::ParsedFace& face,
                                      std::size_t font_index, std::optional<Tag> language,
                                      std::span<const FeatureSetting> features, ShapedRun& run);

Result<ShapedRun, TextError> new_run(std::string_view text, std::size_t start, std::size_t end,
                                     std::span<const Character> characters, const text::font::ParsedFace& face,
                                     std::size_t font_index, std::optional<Tag> language,
                                     std::span<const FeatureSetting> features) {
    ShapedRun run;
    QV_TRY(shape_span_on(text, start, end, characters, face, font_index, language, features, run));
    return run;
}

}  // namespace

Result<ShapedRun, TextError> shape_span(std::string_view text, std::size_t start, std::size_t end,
                                        std::span<const Character> characters,
                                        std::span<const text::font::FontData> faces, std::optional<Tag> language,
                                        std::span<const FeatureSetting> features) {
    if (!is_valid_span(text, start, end, characters)) return unexpected(TextError::malformed("span"));
    const std::size_t font_index = *characters[start].font_index;
    if (font_index >= faces.size())
        return unexpected(TextError::from_font(text::font::TextError::invalid_font_index(font_index)));
    auto face_result = text::font::FontCollection::lease_face(faces[font_index]);
    if (!face_result) return unexpected(TextError::from_font(std::move(face_result).error()));
    const text::font::FaceLease lease = std::move(*face_result);
    return new_run(text, start, end, characters, *lease, font_index, language, features);
}

Result<ShapedRun, TextError> shape_span(std::string_view text, std::size_t start, std::size_t end,
                                        std::span<const Character> characters, text::font::ChainFaces& faces,
                                        std::optional<Tag> language, std::span<const FeatureSetting> features) {
    if (!is_valid_span(text, start, end, characters)) return unexpected(TextError::malformed("span"));
    const std::size_t font_index = *characters[start].font_index;
    auto face = faces.face_at(font_index);
    if (!face) return unexpected(TextError::from_font(std::move(face).error()));
    return new_run(text, start, end, characters, **face, font_index, language, features);
}

Result<void, TextError> shape_span_into(std::string_view text, std::size_t start, std::size_t end,
                                        std::span<const Character> characters, text::font::ChainFaces& faces,
                                        std::optional<Tag> language, std::span<const FeatureSetting> features,
                                        ShapedRun& run) {
    if (!is_valid_span(text, start, end, characters)) return unexpected(TextError::malformed("span"));
    const std::size_t font_index = *characters[start].font_index;
    auto face = faces.face_at(font_index);
    if (!face) return unexpected(TextError::from_font(std::move(face).error()));
    return shape_span_on(text, start, end, characters, **face, font_index, language, features, run);
}

namespace {

// Into `run`, which comes empty.
Result<void, TextError> shape_span_on(std::string_view text, std::size_t start, std::size_t end,
                                      std::span<const Character> characters, const text::font::ParsedFace& face,
                                      std::size_t font_index, std::optional<Tag> language,
                                      std::span<const FeatureSetting> features, ShapedRun& run) {
    const Character& first = characters[start];
    const std::size_t span_start = first.byte_start, span_end = characters[end - 1].byte_end;

    const std::string_view span_text = text.substr(span_start, span_end - span_start);
    const Tag script = first.script;

    const std::span<const Character> records = characters.subspan(start, end - start);
    const bool indic = script == kDevanagari;
    // Every span's code points, glyphs and positioning buffer, taken from
    // the thread in one look-up.
    struct SpanVectors;
    ScratchVectors<SpanVectors, SpanCodePoint, Glyph, PositioningGlyph> kept;
    std::vector<SpanCodePoint>& cps = kept.get<0>();
    std::vector<Glyph>& glyphs = kept.get<1>();
    // Most spans outside the Indic scripts are plain: their glyphs come
    // from the records without reading the text again. (A plain span has
    // none missing.)
    // (The substitution pass takes the digest of a plain span's glyphs
    // from this walk, not a walk of its own; an Arabic span is left to
    // the pass's walk: handed the digest, it measured slower.)
    GlyphDigest plain_digest;
    const bool digested = script != kArabic;
    const bool plain =
        !indic && plain_span_glyphs(records, span_start, cps, glyphs, digested ? &plain_digest : nullptr);
    std::vector<std::uint32_t> missing;
    if (!plain)
        for (const Character& c : records)
            if (c.missing && c.byte_start >= span_start)
                missing.push_back(static_cast<std::uint32_t>(c.byte_start - span_start));
    // Indic shapers split every character whose canonical parts the face
    // maps (their lookups are made for the parts); other shapers split the
    // characters of a letter written with marks all the way down, so that
    // composition finds the canonical composite, and a lone letter only
    // when the chain found no glyph for it.
    // (A plain span has none: it takes no kept vector for them, nor for
    // the analysed ones below, each a look-up of the thread's.)
    struct SpanCharacters;
    std::optional<ScratchVector<ClusteredChar, SpanCharacters>> kept_chars;
    std::vector<ClusteredChar> no_chars;
    std::vector<ClusteredChar>& chars = plain ? no_chars : *kept_chars.emplace();
    if (!plain) chars.reserve(end - start);
    if (!plain) span_code_points(span_text, cps);
    const bool written_marks = !plain && span_characters(face, cps, records, span_start, missing, indic, chars);
    // Marks are ordered and composed only in a span written with marks:
    // the parts of a split letter stay apart, as OpenType shapers leave them.
    if (written_marks && !(indic && devanagari_composes_nothing(chars))) {
        CompositionRules rules;
        rules.order = script == kArabic ? MarkOrder::Arabic : script == kHebrew ? MarkOrder::Hebrew
                                                                               : MarkOrder::Canonical;
        rules.indic = indic;
        rules.hebrew_presentation_forms = script == kHebrew && !positions_marks(face, script, language, features);
        compose_marks(face, chars, rules);
    }
    // The analysis reads the letters as composed, in text order; the
    // glyphs are mapped with the vowel sign I already before its cluster.
    // (Only the vowel sign I moves: without one the two orders are the
    // same records, read in place.)
    struct AnalysedCharacters;
    std::optional<ScratchVector<ClusteredChar, AnalysedCharacters>> kept_analysed;
    const bool moves = indic && std::any_of(chars.begin(), chars.end(),
                                            [](const ClusteredChar& c) { return c.character == 0x093F; });
    if (moves) {
        std::vector<ClusteredChar>& analysed = *kept_analysed.emplace();
        analysed.assign(chars.begin(), chars.end());
        reorder_vowel_sign_i(chars);
    }
    // (Outside Devanagari the analysis reads no characters.)
    DevanagariText analysis{moves    ? std::span<const ClusteredChar>(**kept_analysed)
                            : indic ? std::span<const ClusteredChar>(chars)
                                    : std::span<const ClusteredChar>(),
                            span_text.size()};
    // Every Devanagari pass reads the same syllables: found once.
    // (Held only by the spans that read them: taking a kept vector costs
    // a look-up of the thread's.)
    struct SpanSyllables;
    std::optional<ScratchVector<Syllable, SpanSyllables>> kept_syllables;
    if (indic) {
        std::vector<Syllable>& syllables = *kept_syllables.emplace();
        syllable_ranges(analysis, syllables);
        analysis.syllables = &syllables;
    }
    if (!plain) QV_TRY(map_characters(face, chars, missing, records, span_start, glyphs));

    if (script == kArabic) add_arabic_form_tags(cps, glyphs);
    FaceShapingData* const data = held_face_shaping_data(face);
    const LookupChoiceKey key{script, language, std::vector<FeatureSetting>(features.begin(), features.end())};
    const std::vector<std::uint8_t>* const gsub = face.held_table(make_tag("GSUB"));
    bool older_model = false;
    std::optional<KeptChoice<FaceShapingData::DevanagariRules>> rules;
    // Each syllable's base offset, by syllable (none under the older model).
    struct SyllableBases;
    std::optional<ScratchVector<std::optional<std::uint32_t>, SyllableBases>> kept_bases;
    std::vector<std::optional<std::uint32_t>>* bases = nullptr;
    // A span takes the choices of both tables (a Devanagari span its rules
    // for GSUB): the set the thread kept for the face and key, else each
    // from its store (the set then kept, once all are the face's).
    FaceShapingData::SpanChoices known_choices, made_choices;
    const bool known = data && data->thread_span_choices(key, known_choices);
    bool choices_kept = data && !known;
    if (script == kDevanagari) {
        bases = &*kept_bases.emplace();
        // What the face's tables say about its Devanagari depends only on
        // the face and the key: derived once, not for every span.
        using Rules = FaceShapingData::DevanagariRules;
        const auto derive = [&]() -> Result<Rules, TextError> {
            Rules derived;
            if (!gsub) return derived;
            auto formed = forms_reph(face, data, *gsub, key);
            if (!formed) return unexpected(std::move(formed).error());
            derived.forms_reph = *formed;
            if (auto layout = LayoutTable::parse(*gsub))
                derived.older_model = devanagari_lookup_script(*layout, script) == kDevanagari;
            auto forms = consonant_forms(face, data, *gsub, key);
            if (!forms) return unexpected(std::move(forms).error());
            derived.consonant_forms = *forms;
            // (A choice that fails is met again, with its error, by the
            // substitution passes.)
            if (auto stages = gsub_stage_choice(data, *gsub, key)) {
                order_indic_stages(**stages, derived, data);
                if (stages->kept_by_face()) derived.stages = stages->get();
            }
            return derived;
        };
        if (known && known_choices.devanagari) {
            rules.emplace(known_choices.devanagari);
        } else if (data) {
            // (Handed as one reference, which the store's std::function
            // keeps in place: the derivation's captures would need a heap
            // block at every call.)
            auto kept = data->devanagari_rules(key, [&derive] { return derive(); });
            if (!kept) return unexpected(std::move(kept).error());
            rules.emplace(std::move(*kept));
            made_choices.devanagari = rules->get();
            choices_kept = choices_kept && rules->kept_by_face();
        } else {
            auto derived = derive();
            if (!derived) return unexpected(std::move(derived).error());
            rules.emplace(std::make_shared<const Rules>(std::move(*derived)));
        }
        const Rules& found = **rules;
        older_model = found.older_model;
        // (The bases and, under the font-found base, the syllable numbers
        // come from the same walk that gives the tags.)
        add_devanagari_form_tags(analysis, glyphs, found.forms_reph, older_model, &found.consonant_forms, bases,
                                 /*numbered=*/true);
    }
    if (script == kDevanagari) {
        // Below-, above- and post-base forms only where the tags put them.
        // (Both passes read one set-up, used where it was made, not moved
        // into a record of its own; each pass keeps its own budget.)
        if (!gsub) {
            reorder_devanagari_glyphs(analysis, glyphs, older_model ? nullptr : bases);
        } else {
            const FaceShapingData::Stages* const kept_stages = (*rules)->stages;
            auto tables = kept_stages ? gsub_tables_of(face, data, *gsub,
                                                       KeptChoice<FaceShapingData::Stages>(kept_stages))
                                      : gsub_tables(face, data, *gsub, key);
            if (!tables) return unexpected(std::move(tables).error());
            QV_TRY(substitute_with(*tables, face, data, *gsub, key, glyphs, GsubPhase::IndicBasic, true, 0,
                                   older_model ? nullptr : bases, rules->get()));
            reorder_devanagari_glyphs(analysis, glyphs, older_model ? nullptr : bases);
            QV_TRY(substitute_with(*tables, face, data, *gsub, key, glyphs, GsubPhase::IndicPresentation, true,
                                   0, nullptr, rules->get()));
        }
    }
    if (script != kDevanagari && gsub) {
        auto stages = known && known_choices.gsub
                          ? Result<KeptChoice<FaceShapingData::Stages>, TextError>(
                                KeptChoice<FaceShapingData::Stages>(known_choices.gsub))
                          : gsub_stage_choice(data, *gsub, key);
        if (!stages) return unexpected(std::move(stages).error());
        made_choices.gsub = stages->get();
        choices_kept = choices_kept && stages->kept_by_face();
        QV_TRY(substitute_stages(face, data, *gsub, key, std::move(*stages), glyphs, GsubPhase::All, false, 0,
                                 plain && digested ? &plain_digest : nullptr));
    }

    // Non-joiners in text order: every glyph before the one a non-joiner
    // claims has a cluster at or below its offset, so also below the next
    // non-joiner's, and the search goes on from there (one pass in all).
    // (Most spans hold none: their text is searched for its bytes first.)
    std::size_t claim = 0;
    if (span_text.find("\xE2\x80\x8C") != std::string_view::npos) {
        for (const SpanCodePoint& cp : cps) {
            if (cp.value != 0x200C) continue;
            while (claim < glyphs.size() && glyphs[claim].cluster <= cp.offset) ++claim;
            if (claim == glyphs.size()) break;
            glyphs[claim++].cluster = cp.offset;
        }
    }

    // A span none of whose glyphs a chosen GPOS lookup can apply at, once
    // they have all been read well, keeps the advances it has: its glyphs
    // go straight into the run, without a positioning buffer to fill and
    // copy out. (Only with the thread's choice at hand, so that a choice
    // that fails still fails where positioning asks for it.)
    // Read once: the face's metrics come from its tables at every call.
    const std::uint16_t units_per_em = face.metrics().units_per_em;
    if (known && leaves_unpositioned(face, known_choices.gpos, glyphs)) {
        QV_TRY(unpositioned_glyphs(face, glyphs, units_per_em, font_index, static_cast<std::uint32_t>(span_start),
                                   run.glyphs));
    } else {
        std::vector<PositioningGlyph>& buffer = kept.get<2>();
        if (!positioning_glyphs(face, glyphs, buffer)) return unexpected(TextError::malformed("hmtx advance"));
        QV_TRY(position(face, data, key, buffer, (first.level & 1) != 0, known ? known_choices.gpos : nullptr,
                        &made_choices, &choices_kept));
        if (choices_kept) data->keep_span_choices(key, made_choices);
        QV_TRY(append_shaped_glyphs(buffer, units_per_em, font_index, static_cast<std::uint32_t>(span_start),
                                    run.glyphs));
    }
    run.bidi_levels.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) run.bidi_levels.push_back(characters[i].level);
    run.language = language;
    run.text_range = {span_start, span_end};
    run.units_per_em = units_per_em;
    run.script = script;
    run.rtl = (first.level & 1) != 0;
    return {};
}

}  // namespace

}  // namespace qv::text::shaping
