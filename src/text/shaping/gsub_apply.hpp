// GSUB substitution at one buffer position: the buffer's glyph record, the
// lookup-flag filter, the check of lookup types, and single, multiple,
// alternate, ligature and chained context subtables (extensions resolved).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/shaping/cluster_list.hpp"
#include "text/shaping/lookup_glyph_sets.hpp"
#include "text/shaping/opentype_views.hpp"
#include "text/shaping/shaping_error.hpp"
#include "text/shaping/small_vector.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {

using FeatureTags = SmallVector<Tag, 4>;

// Every lookup's pass walks these records, so they are kept to one cache
// line: the fields each pass reads first, the lists (in place while short)
// after them.
struct Glyph {
    Glyph(std::uint16_t glyph_id_, std::uint32_t cluster_)
        : glyph_id(glyph_id_), cluster(cluster_), source_clusters{cluster_} {}

    std::uint16_t glyph_id = 0;
    std::uint32_t cluster = 0;
    // Glyphs of different syllables never meet in one rule (a ligature's
    // components, a context's sequences); 0 outside syllable shaping.
    std::uint32_t syllable = 0;
    std::uint64_t serial = 0;  // unique in the buffer once numbered
    ClusterList source_clusters;  // span-relative byte offsets, never empty
    // The per-glyph features that bring their lookups to it (few: kept in place).
    FeatureTags feature_tags;

    // Takes `from`'s values, its lists' memory with them, into a record
    // whose lists hold no memory (moved from, or never grown): how a pass
    // compacts its buffer, without an assignment's checks at every glyph.
    void relocate_from(Glyph& from) noexcept {
        glyph_id = from.glyph_id;
        cluster = from.cluster;
        syllable = from.syllable;
        serial = from.serial;
        source_clusters.take_from(from.source_clusters);
        feature_tags.take_from(from.feature_tags);
    }
};
static_assert(sizeof(Glyph) <= 64, "a glyph record fits a cache line");

struct GlyphFilter {
    const GdefView* gdef = nullptr;
    std::uint16_t lookup_flags = 0;
    std::optional<std::uint16_t> mark_filtering_set;

    bool ignored_id(std::uint16_t glyph) const {
        // A lookup that skips nothing (most do) needs no glyph class: asked
        // at every glyph of every pass, so answered here without a call.
        // (Flags that skip glyphs: base glyphs, ligatures, marks, a mark
        // filtering set, a mark attachment type.)
        constexpr std::uint16_t kSkips = 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0xFF00;
        if (!gdef || (lookup_flags & kSkips) == 0) return false;
        return ignored_by_class(glyph);
    }

private:
    bool ignored_by_class(std::uint16_t glyph) const;
};

// Fonts are outside input: a chain context can grow the buffer or repeat
// work without end, so each span gets a budget of glyphs and lookup
// applications, proportional to its mapped glyphs.
struct GsubWorkLimit {
    std::size_t max_glyphs = 0;
    std::size_t max_applications = 0;
    std::size_t applications = 0;

    static GsubWorkLimit for_span(std::size_t mapped_glyphs) {
        return {64 * mapped_glyphs + 64, 1024 * mapped_glyphs + 4096, 0};
    }
};

// What every application in one span shares.
struct GsubContext {
    const GdefView* gdef = nullptr;             // the face's GDEF, when usable
    std::optional<std::span<const std::uint8_t>> raw_gsub;  // the table bytes, when at hand
    const GsubView* gsub = nullptr;             // for nested lookups
    Tag script = 0;
    GsubWorkLimit* limit = nullptr;             // none: a pass makes its own
    const LookupGlyphSets* glyph_sets = nullptr;  // the table's; none: every lookup tried at every glyph
    // The table's lookups as `gsub` reads them, by index, when kept; none:
    // read at every use.
    const std::vector<std::optional<LookupView>>* lookups = nullptr;
    // Every glyph id the buffer has held since the span's substitution
    // began (ids removed since stay in it), kept up by each substitution;
    // none: lookups are not passed by on it.
    GlyphDigest* digest = nullptr;
};

// Lookup `index` as the context's GSUB view reads it: from the kept views,
// else read into `read`. Null when the view has none. (Asked for every
// lookup of every span: inline.)
inline const LookupView* lookup_of(const GsubContext& context, std::size_t index, std::optional<LookupView>& read) {
    if (context.lookups) {
        if (index >= context.lookups->size() || !(*context.lookups)[index]) return nullptr;
        return &*(*context.lookups)[index];
    }
    read = context.gsub ? context.gsub->lookup(index) : std::nullopt;
    return read ? &*read : nullptr;
}

Result<void, TextError> validate_lookup_types(std::span<const std::uint8_t> gsub, std::size_t lookup_index,
                                              Tag script);

// The number of positions from `position` after which a pass goes on: the
// glyphs a substitution made, or a chain rule's whole input as its nested
// lookups left it (0: nothing applied, or the glyph at `position` removed).
Result<std::size_t, TextError> apply_lookup_at(const GsubContext& context, std::size_t lookup_index,
                                               const LookupView& lookup, std::vector<Glyph>& buffer,
                                               std::size_t position, int depth);

// A chained context subtable (any format) at `position`, or with
// `chained` false a context subtable (the same rules without backtrack and
// lookahead): whether it applied.
Result<bool, TextError> apply_chain_context(const GsubContext& context, const GlyphFilter& filter,
                                            std::size_t subtable, std::vector<Glyph>& buffer,
                                            std::size_t position, int depth, bool chained = true);

// The glyphs a lookup is tried at: those that carry one of `tags` (the span
// pipeline's per-glyph feature tags); no tags: every glyph.
struct GlyphTags {
    std::span<const Tag> tags;
    bool every() const { return tags.empty(); }
    bool accepts(const Glyph& glyph) const {
        for (const Tag tag : tags)
            for (const Tag held : glyph.feature_tags)
                if (held == tag) return true;
        return false;
    }
};

// Whether every subtable of the lookup is a single substitution: its pass
// swaps glyphs one for one and never changes the buffer's length (such a
// lookup gets a pass of its own). Asked of every lookup of every pass:
// inline.
inline bool singles_only(const LookupView& lookup) {
    if (lookup.subtables.empty()) return false;
    for (const SubtableRef& ref : lookup.subtables)
        if (ref.type != 1) return false;
    return true;
}

// The error of a span whose budget is spent.
inline TextError gsub_work_limit() { return TextError::malformed("GSUB work limit"); }

// Whether the context's digest passes the lookup by: its glyph set shares
// no glyph with those the buffer has held, so no pass of it changes
// anything, and the pass only counts its tries (count_passed_tries).
// Asked of every lookup of every pass, most of them passed by on a word:
// inline.
inline bool digest_passes_by(const GsubContext& context, std::size_t lookup_index) {
    if (!context.glyph_sets || !context.digest) return false;
    const GlyphSet& can_apply = context.glyph_sets->of_lookup(lookup_index);
    return !can_apply.every() && !context.digest->may_share_with(can_apply.digest());
}

// A passed-by lookup's tries (one for each glyph `applies` accepts),
// counted against the context's budget as its pass would count them:
// whether the budget still holds. (A loop over many passed-by lookups asks
// this, not for a result to test: a fresh result is filled at every call.)
inline bool passed_tries_fit(const GsubContext& context, const std::vector<Glyph>& buffer,
                             const GlyphTags& applies) {
    std::size_t tries = buffer.size();
    if (!applies.every()) {
        tries = 0;
        for (const Glyph& glyph : buffer) tries += applies.accepts(glyph) ? 1 : 0;
    }
    return !context.limit || (context.limit->applications += tries) <= context.limit->max_applications;
}

inline Result<void, TextError> count_passed_tries(const GsubContext& context, const std::vector<Glyph>& buffer,
                                                  const GlyphTags& applies) {
    if (!passed_tries_fit(context, buffer, applies)) return unexpected(gsub_work_limit());
    return {};
}

// One lookup over the whole buffer, as apply_lookup_at position by
// position from the start (advancing by its count; by one where nothing
// applied; not at all where the glyph was removed), trying
// only the glyphs `applies` accepts. Linear in the buffer for lookups
// without chain contexts.
Result<void, TextError> apply_lookup_over(const GsubContext& context, std::size_t lookup_index,
                                          const LookupView& lookup, std::vector<Glyph>& buffer,
                                          const GlyphTags& applies);

// apply_lookup_over for a lookup the digest does not pass by (its caller
// found so), with its glyph set at hand (the context's, for that lookup).
Result<void, TextError> apply_lookup_not_passed_by(const GsubContext& context, const GlyphSet& can_apply,
                                                   const LookupView& lookup, std::vector<Glyph>& buffer,
                                                   const GlyphTags& applies);

// One lookup over the whole buffer, position by position.
Result<void, TextError> apply_lookup_pass(const GsubContext& context, std::size_t lookup_index,
                                          std::vector<Glyph>& buffer);

}  // namespace qv::text::shaping
