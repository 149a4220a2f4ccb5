#include "text/shaping/gsub_apply.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/shaping/byte_reader.hpp"
#include "text/shaping/glyph_buffer.hpp"
#include "text/shaping/opentype_views.hpp"
#include "text/shaping/scratch_vector.hpp"

namespace qv::text::shaping {

namespace {

constexpr std::uint16_t kIgnoreBase = 0x0002;
constexpr std::uint16_t kIgnoreLigatures = 0x0004;
constexpr std::uint16_t kIgnoreMarks = 0x0008;
constexpr std::uint16_t kUseMarkFilteringSet = 0x0010;
constexpr int kMaxDepth = 16;

bool supported(std::uint16_t type) { return (type >= 1 && type <= 6) || type == 8; }

std::uint64_t next_serial(const std::vector<Glyph>& buffer) {
    std::uint64_t largest = 0;
    for (const Glyph& g : buffer) largest = std::max(largest, g.serial);
    return largest + 1;
}

Result<void, TextError> work_limit() { return unexpected(gsub_work_limit()); }

// A glyph id a substitution puts into the buffer.
void note_glyph(const GsubContext& ctx, std::uint16_t glyph) {
    if (ctx.digest) ctx.digest->add(glyph);
}

// What the first applicable subtable of a lookup does at one position,
// found without changing the buffer, so that the same decision can be
// carried out in place or while a pass copies the buffer forward.
struct Substitution {
    enum class Kind : std::uint8_t { None, Done, Single, Sequence, Ligature };
    Kind kind = Kind::None;
    std::size_t taken = 0;             // Done: positions to the end of a chain rule's input
    std::uint16_t glyph = 0;           // Single, Ligature
    std::size_t sequence = 0;          // Sequence: offset of its glyph count
    SmallVector<std::size_t, 8> matched;  // Ligature: the components' positions, the first at p
    // While ligatures are tried: the glyphs after p that their later
    // components would take, found once for a whole ligature set.
    SmallVector<std::size_t, 8> ahead;
};

// Positions a pass has already merged into a ligature; they count as gone.
// (A byte each, not std::vector<bool>: read at every glyph after a pass's
// first ligature, where a bit's word and mask cost more than the byte.)
using Consumed = std::vector<std::uint8_t>;

[[gnu::always_inline]] inline bool gone(const Consumed* consumed, std::size_t j) { return consumed && (*consumed)[j]; }

// The lookup helpers a pass calls at every glyph it tries say whether the
// font read well (false: `fault` holds why) instead of returning a result:
// a result's destructor is an out-of-line call, paid at every try for an
// error that almost never comes.
bool sequence_at(const ByteReader& t, std::size_t sub, std::uint16_t c, Substitution& out,
                 std::optional<TextError>& fault) {
    auto broken = [&] {
        fault = TextError::malformed("GSUB multiple");
        return false;
    };
    if (!t.fits(sub + 4, 2)) return broken();
    const std::size_t count = t.u16_at(sub + 4);
    if (c >= count || !t.fits(sub + 6, 2 * count)) return broken();
    const std::uint16_t rel = t.u16_at(sub + 6 + 2 * c);
    const std::size_t seq = sub + rel;
    if (rel == 0 || !t.fits(seq, 2)) return broken();
    const std::size_t n = t.u16_at(seq);
    if (!t.fits(seq + 2, 2 * n)) return broken();
    out.kind = Substitution::Kind::Sequence;
    out.sequence = seq;
    return true;
}

// `out` keeps kind None when no ligature of the set matched (its component
// list is reused: a pass tries ligatures at many glyphs).
template <class Buffer>
bool ligature_at(const GlyphFilter& filter, const ByteReader& t, std::size_t sub, std::uint16_t c,
                 const Buffer& buffer, std::size_t p, const Consumed* consumed, Substitution& out,
                 std::optional<TextError>& fault) {
    auto broken = [&] {
        fault = TextError::malformed("GSUB ligature");
        return false;
    };
    if (!t.fits(sub + 4, 2)) return broken();
    const std::size_t count = t.u16_at(sub + 4);
    if (c >= count || !t.fits(sub + 6, 2 * count)) return broken();
    const std::uint16_t rel = t.u16_at(sub + 6 + 2 * c);
    const std::size_t set = sub + rel;
    if (rel == 0 || !t.fits(set, 2)) return broken();
    const std::size_t ligatures = t.u16_at(set);
    if (!t.fits(set + 2, 2 * ligatures)) return broken();
    // The k-th component (k from 1) takes the k-th glyph after p that is
    // neither ignored nor merged already, whichever ligature is tried: those
    // glyphs are found once, as far as the ligatures so far have needed.
    out.ahead.clear();
    bool ahead_ends = false;  // no glyph past the last one found
    const auto reaches = [&](std::size_t k) {
        while (out.ahead.size() < k && !ahead_ends) {
            std::size_t j = (out.ahead.empty() ? p : out.ahead.back()) + 1;
            while (j < buffer.size() && (gone(consumed, j) || filter.ignored_id(buffer[j].glyph_id))) ++j;
            if (j >= buffer.size()) ahead_ends = true;
            else out.ahead.push_back(j);
        }
        return out.ahead.size() >= k;
    };
    const std::uint32_t syllable = buffer[p].syllable;
    for (std::size_t l = 0; l < ligatures; ++l) {
        const std::uint16_t lrel = t.u16_at(set + 2 + 2 * l);
        const std::size_t lig = set + lrel;
        if (lrel == 0 || !t.fits(lig, 4)) continue;
        const std::size_t components = t.u16_at(lig + 2);
        if (components == 0 || !t.fits(lig + 4, 2 * (components - 1))) continue;
        bool ok = true;
        for (std::size_t k = 1; k < components && ok; ++k) {
            if (!reaches(k)) {
                ok = false;
                break;
            }
            const Glyph& g = buffer[out.ahead[k - 1]];
            ok = g.glyph_id == t.u16_at(lig + 4 + 2 * (k - 1)) && g.syllable == syllable;
        }
        if (!ok) continue;
        out.matched.clear();
        out.matched.push_back(p);
        for (std::size_t k = 1; k < components; ++k) out.matched.push_back(out.ahead[k - 1]);
        out.kind = Substitution::Kind::Ligature;
        out.glyph = t.u16_at(lig);
        return true;
    }
    out.matched.clear();
    return true;
}

template <class Buffer>
Glyph ligature_glyph(const Substitution& s, const Buffer& buffer) {
    const Glyph& templ = buffer[s.matched.front()];
    Glyph out(s.glyph, templ.cluster);
    out.source_clusters.clear();
    for (const std::size_t m : s.matched) {
        out.cluster = std::min(out.cluster, buffer[m].cluster);
        out.source_clusters.append(buffer[m].source_clusters.begin(), buffer[m].source_clusters.end());
    }
    out.feature_tags = templ.feature_tags;
    out.serial = templ.serial;
    out.syllable = templ.syllable;
    return out;
}

// The glyphs replacing `templ`; `fresh` is the next unused serial.
void append_sequence(const ByteReader& t, std::size_t seq, const Glyph& templ, std::uint64_t& fresh,
                     std::vector<Glyph>& out) {
    const std::size_t n = t.u16_at(seq);
    for (std::size_t i = 0; i < n; ++i) {
        Glyph g(t.u16_at(seq + 2 + 2 * i), templ.cluster);
        g.feature_tags = templ.feature_tags;
        g.syllable = templ.syllable;
        g.serial = i == 0 ? templ.serial : fresh++;
        out.push_back(std::move(g));
    }
}

bool sequence_outgrows(const GsubContext& ctx, std::size_t buffer_size, std::size_t n) {
    return ctx.limit && n > 1 && buffer_size - 1 + n > ctx.limit->max_glyphs;
}


// A reverse chaining single substitution at p: the glyph that replaces
// buffer[p], none when no subtable's backtrack and lookahead match.
std::optional<std::uint16_t> reverse_chain_at(const ByteReader& t, const GlyphFilter& filter,
                                              const LookupView& lookup, const std::vector<Glyph>& buffer,
                                              std::size_t p) {
    for (const SubtableRef& ref : lookup.subtables) {
        const std::size_t sub = ref.offset;
        if (!t.fits(sub, 6) || t.u16_at(sub) != 1) continue;
        const auto c = Coverage{t, sub + t.u16_at(sub + 2)}.index(buffer[p].glyph_id);
        if (!c) continue;
        std::size_t at = sub + 4;
        const std::size_t backtrack = t.u16_at(at);
        if (!t.fits(at + 2, 2 * backtrack + 2)) continue;
        bool ok = true;
        std::size_t j = p;
        for (std::size_t k = 0; k < backtrack && ok; ++k) {
            while (j > 0 && filter.ignored_id(buffer[j - 1].glyph_id)) --j;
            ok = j > 0 && buffer[j - 1].syllable == buffer[p].syllable &&
                 Coverage{t, sub + t.u16_at(at + 2 + 2 * k)}.index(buffer[--j].glyph_id).has_value();
        }
        at += 2 + 2 * backtrack;
        const std::size_t lookahead = t.u16_at(at);
        if (!ok || !t.fits(at + 2, 2 * lookahead + 2)) continue;
        j = p;
        for (std::size_t k = 0; k < lookahead && ok; ++k) {
            ++j;
            while (j < buffer.size() && filter.ignored_id(buffer[j].glyph_id)) ++j;
            ok = j < buffer.size() && buffer[j].syllable == buffer[p].syllable &&
                 Coverage{t, sub + t.u16_at(at + 2 + 2 * k)}.index(buffer[j].glyph_id).has_value();
        }
        at += 2 + 2 * lookahead;
        const std::size_t count = t.u16_at(at);
        if (!ok || *c >= count || !t.fits(at + 2, 2 * count)) continue;
        return t.u16_at(at + 2 + 2 * std::size_t(*c));
    }
    return std::nullopt;
}


}  // namespace


bool GlyphFilter::ignored_by_class(std::uint16_t glyph) const {
    switch (gdef->glyph_class(glyph)) {
        case 1: return (lookup_flags & kIgnoreBase) != 0;
        case 2: return (lookup_flags & kIgnoreLigatures) != 0;
        case 3: break;
        default: return false;
    }
    if (lookup_flags & kIgnoreMarks) return true;
    if (lookup_flags & kUseMarkFilteringSet)
        return !(mark_filtering_set && gdef->in_mark_set(*mark_filtering_set, glyph));
    const std::uint16_t attach_type = lookup_flags >> 8;
    if (attach_type == 0) return false;
    if (!gdef->mark_attach_classes()) return true;
    return gdef->mark_attach_class(glyph) != attach_type;
}

Result<void, TextError> validate_lookup_types(std::span<const std::uint8_t> gsub, std::size_t i, Tag script) {
    const ByteReader t(gsub);
    const std::size_t L = t.size();
    if (L <= 9) return unexpected(TextError::out_of_bounds(8, 2));
    const std::size_t ll = t.u16_at(8);
    if (ll + 2 > L) return unexpected(TextError::out_of_bounds(ll, 2));
    const std::size_t n = t.u16_at(ll);
    if (ll + 2 + 2 * n > L) return unexpected(TextError::out_of_bounds(ll + 2, 2 * n));
    if (i >= n) return unexpected(TextError::malformed("GSUB LookupList"));
    const std::size_t T = ll + t.u16_at(ll + 2 + 2 * i);
    if (T + 2 > L) return unexpected(TextError::out_of_bounds(T, 2));
    const std::uint16_t type = t.u16_at(T);
    if (supported(type)) return {};
    if (type != 7) return unexpected(TextError::unsupported_lookup("GSUB", type, script));
    if (T + 6 > L) return unexpected(TextError::out_of_bounds(T + 4, 2));
    const std::size_t k = t.u16_at(T + 4);
    if (T + 6 + 2 * k > L) return unexpected(TextError::out_of_bounds(T + 6, 2 * k));
    for (std::size_t s = 0; s < k; ++s) {
        const std::size_t S = T + t.u16_at(T + 6 + 2 * s);
        if (S + 2 > L) return unexpected(TextError::out_of_bounds(S, 2));
        if (t.u16_at(S) != 1) return unexpected(TextError::malformed("GSUB extension"));
        if (S + 4 > L) return unexpected(TextError::out_of_bounds(S + 2, 2));
        const std::uint16_t wrapped = t.u16_at(S + 2);
        if (!supported(wrapped)) return unexpected(TextError::unsupported_lookup("GSUB", wrapped, script));
        if (S + 8 > L) return unexpected(TextError::out_of_bounds(S + 4, 4));
        const std::uint64_t target = S + std::uint64_t{t.u32_at(S + 4)};
        if (L < 2 || target > L - 2) return unexpected(TextError::out_of_bounds(static_cast<std::size_t>(target), 2));
    }
    return {};
}

namespace {

// The decision of apply_lookup_at at p. Chain contexts are applied here,
// in place, and reported as Done; a forward copy never meets one.
const GlyphSet kEveryGlyph = GlyphSet::every_glyph();

inline const GlyphSet& glyph_set_of(const GsubContext& ctx, std::size_t lookup_index) {
    return ctx.glyph_sets ? ctx.glyph_sets->of_lookup(lookup_index) : kEveryGlyph;
}

// Whether a subtable each of whose ways to apply needs a glyph after p
// (its later components' or second inputs' digest `seconds`) is ruled out
// at p: the next glyph neither merged nor ignored is missing or outside it.
template <class Buffer>
[[gnu::always_inline]] inline bool second_ruled_out(const GlyphFilter& filter, const GlyphDigest& seconds,
                                                    const Buffer& buffer, std::size_t p, const Consumed* consumed) {
    std::size_t j = p + 1;
    while (j < buffer.size() && (gone(consumed, j) || filter.ignored_id(buffer[j].glyph_id))) ++j;
    return j >= buffer.size() || !seconds.may_hold(buffer[j].glyph_id);
}

// The coverage index of glyph `id` in the subtable at `sub` (none: not
// covered) into `c`, from its kept coverage when there is one: false when
// the subtable's format and coverage offset or its coverage do not read
// (such a subtable ends the glyph's search). A kept coverage was read from
// there, so both fit.
[[gnu::always_inline]] inline bool subtable_coverage_index(const ByteReader& t, std::size_t sub,
                                                           const CoverageIndex* kept, std::uint16_t id,
                                                           std::optional<std::uint16_t>& c) {
    if (kept) {
        c = kept->index(id);
        return true;
    }
    if (!t.fits(sub, 4)) return false;
    const Coverage coverage{t, sub + t.u16_at(sub + 2)};
    if (!coverage.readable()) return false;
    c = coverage.index(id);
    return true;
}

// What a single substitution subtable (format 1: a delta added to the
// glyph id; format 2: a substitute for each coverage index) makes of glyph
// `id` at coverage index `c` (none: not covered). Unread (an unknown format,
// or no delta or count) ends the glyph's search; Uncovered passes it on to
// the next subtable; Short, a substitute array shorter than the index, is
// the font's fault. Both the general try at one glyph and the pass of
// lookups of single substitutions only read it here.
enum class SingleRead : std::uint8_t { Unread, Uncovered, Substituted, Short };

[[gnu::always_inline]] inline SingleRead single_substitute(const ByteReader& t, std::size_t sub, std::uint16_t id,
                                                           std::optional<std::uint16_t> c, std::uint16_t& glyph) {
    const std::uint16_t format = t.u16_at(sub);
    if ((format != 1 && format != 2) || !t.fits(sub + 4, 2)) return SingleRead::Unread;
    if (!c) return SingleRead::Uncovered;
    if (format == 1) {
        glyph = static_cast<std::uint16_t>(id + t.u16_at(sub + 4));
        return SingleRead::Substituted;
    }
    const std::size_t count = t.u16_at(sub + 4);
    if (*c >= count || !t.fits(sub + 6, 2 * count)) return SingleRead::Short;
    glyph = t.u16_at(sub + 6 + 2 * std::size_t{*c});
    return SingleRead::Substituted;
}

// The decision goes into `out` (kind None: nothing applies), which a pass
// reuses from glyph to glyph; false when the font reads badly, `fault`
// saying why.
template <class Buffer>
[[gnu::always_inline]] inline bool find_substitution(const GsubContext& ctx, const GlyphFilter& filter, const GlyphSet& lookup_set,
                       const LookupView& lookup, Buffer& buffer, std::size_t p, int depth, const Consumed* consumed,
                       Substitution& out, std::optional<TextError>& fault) {
    const ByteReader t = ctx.gsub->table();
    out.kind = Substitution::Kind::None;
    // A lookup of one ligature subtable: where its later
    // components' digest rules it out, nothing applies, found without the
    // subtable's search (whose coverage holds every glyph of the lookup's
    // set, which the glyph is in).
    if (lookup.subtables.size() == 1 && lookup.subtables[0].type == 4)
        if (const GlyphDigest* seconds = lookup_set.subtable_second_digest(0))
            if (second_ruled_out(filter, *seconds, buffer, p, consumed)) return true;
    for (std::size_t k = 0; k < lookup.subtables.size(); ++k) {
        const SubtableRef& ref = lookup.subtables[k];
        const std::size_t sub = ref.offset;
        // Reverse chaining runs only as a lookup of its own, from the end
        // of the text (apply_lookup_over), never nested.
        if (ref.type == 8 || ref.type == 7 || !supported(ref.type)) {
            fault = TextError::unsupported_lookup("GSUB", ref.type, ctx.script);
            return false;
        }
        // A glyph outside the subtable's first coverage finds nothing in it
        // (a lookup's only subtable has the lookup's set, which the glyph
        // is in when it is tried).
        if (lookup.subtables.size() > 1 && !lookup_set.subtable_digest(k).may_hold(buffer[p].glyph_id)) continue;
        const CoverageIndex* const kept = lookup_set.subtable_coverage(k);
        if (ref.type == 5 || ref.type == 6) {
            // A forward copy never meets a chain context: only the in-place
            // pass reads one.
            if constexpr (std::is_same_v<Buffer, GlyphBuffer>) {
                // As for ligatures: a glyph after the first that no rule
                // takes next rules the subtable out unread.
                if (const GlyphDigest* seconds = lookup_set.subtable_second_digest(k))
                    if (second_ruled_out(filter, *seconds, buffer, p, nullptr)) continue;
                auto input_end = apply_chain_context_in(ctx, filter, sub, buffer, p, depth, ref.type == 6, kept,
                                                        lookup_set.subtable_classes(k));
                if (!input_end) {
                    fault = std::move(input_end).error();
                    return false;
                }
                if (!*input_end) continue;
                out.kind = Substitution::Kind::Done;
                out.taken = **input_end - p;
                return true;
            } else {
                continue;
            }
        }
        // Every other type: the glyph's coverage index (one whose coverage
        // does not read ends the glyph's search).
        std::optional<std::uint16_t> c;
        if (!subtable_coverage_index(t, sub, kept, buffer[p].glyph_id, c)) return true;
        const std::uint16_t format = t.u16_at(sub);
        switch (ref.type) {
            case 1:
                switch (single_substitute(t, sub, buffer[p].glyph_id, c, out.glyph)) {
                    case SingleRead::Unread: return true;
                    case SingleRead::Uncovered: continue;
                    case SingleRead::Substituted: out.kind = Substitution::Kind::Single; return true;
                    case SingleRead::Short: fault = TextError::malformed("GSUB single"); return false;
                }
                return true;
            case 2: {
                if (format != 1) return true;
                if (!c) continue;
                return sequence_at(t, sub, *c, out, fault);
            }
            case 3: {
                if (format != 1) return true;
                if (!c) continue;
                auto broken = [&] {
                    fault = TextError::malformed("GSUB alternate");
                    return false;
                };
                if (!t.fits(sub + 4, 2)) return broken();
                const std::size_t count = t.u16_at(sub + 4);
                if (*c >= count || !t.fits(sub + 6, 2 * count)) return broken();
                const std::uint16_t rel = t.u16_at(sub + 6 + 2 * *c);
                const std::size_t set = sub + rel;
                if (rel == 0 || !t.fits(set, 2) || t.u16_at(set) == 0 || !t.fits(set + 2, 2 * t.u16_at(set)))
                    return broken();
                out.kind = Substitution::Kind::Single;
                out.glyph = t.u16_at(set + 2);  // always the first alternate
                return true;
            }
            case 4: {
                if (format != 1) return true;
                if (!c) continue;
                // Most glyphs a ligature can start at are not followed by
                // any second component: one digest test rules out the set.
                if (const GlyphDigest* seconds = lookup_set.subtable_second_digest(k))
                    if (second_ruled_out(filter, *seconds, buffer, p, consumed)) continue;
                if (!ligature_at(filter, t, sub, *c, buffer, p, consumed, out, fault)) return false;
                if (out.kind != Substitution::Kind::None) return true;
                continue;
            }
        }
    }
    return true;
}

// Counts one try of a lookup against the span's budget: whether it is spent.
bool over_budget(const GsubContext& ctx) {
    return ctx.limit && ++ctx.limit->applications > ctx.limit->max_applications;
}

// Whether the lookup is tried at p at all (its try counted before, by
// over_budget).
template <class Buffer>
inline bool tried_at(const GlyphFilter& filter, const LookupView& lookup, const GlyphSet& can_apply,
                     const Buffer& buffer, std::size_t p) {
    // The glyph set first: it is one bit test, and a glyph outside it
    // leaves every subtable's search empty-handed.
    return p < buffer.size() && can_apply.contains(buffer[p].glyph_id) && !filter.ignored_id(buffer[p].glyph_id) &&
           !lookup.subtables.empty();
}

// The first position from `from` whose glyph `held` holds, else the
// buffer's size: the skip over glyphs a pass cannot start at.
inline std::size_t first_held(const std::vector<Glyph>& buffer, std::size_t from, GlyphSet::Bits held) {
    const Glyph* const first = buffer.data();
    const Glyph* const last = first + buffer.size();
    return static_cast<std::size_t>(
        std::find_if(first + from, last, [held](const Glyph& g) { return held.holds(g.glyph_id); }) - first);
}

// The glyph test of a stage that every glyph takes part in: none at all.
struct EveryGlyph {
    bool operator()(const Glyph&) const { return true; }
};

// One pass of a lookup without chain contexts: nothing it does reads or
// changes a glyph before the position, so the new buffer is built in one
// forward copy (components merged into a ligature are marked instead of
// erased, which made long texts quadratic).
template <class Accepts>
Result<void, TextError> stream_lookup(const GsubContext& ctx, const LookupView& lookup, const GlyphSet& can_apply,
                                      std::vector<Glyph>& buffer, const Accepts& accepts) {
    const GlyphFilter filter{ctx.gdef, lookup.flags, lookup.mark_filtering_set};
    const ByteReader t = ctx.gsub->table();
    // Most passes change nothing or only swap glyphs one for one: they work
    // in place. A pass that only merges ligatures puts each ligature where
    // its first component stood and marks the others merged; the buffer
    // is compacted once, after the pass, so the glyphs in between are not
    // moved while it runs and the skip over glyphs the lookup cannot start
    // at stays on past them. A pass that grows the buffer (a sequence)
    // copies it forward into a new buffer from there.
    // The merged positions and the new buffer are the thread's, kept from
    // one pass to the next, and taken only by a pass that needs them (most
    // need neither).
    struct ConsumedPositions;
    std::optional<ScratchVector<std::uint8_t, ConsumedPositions>> kept_consumed;
    Consumed* consumed = nullptr;  // from the pass's first ligature on
    std::size_t first_consumed = 0;  // with `consumed`: the first merged position
    std::size_t consumed_end = 0;    // no position from here on is merged
    struct CopiedGlyphs;
    std::optional<ScratchVector<Glyph, CopiedGlyphs>> kept_out;
    std::vector<Glyph>* out = nullptr;  // the new buffer, from the pass's first sequence on
    // Serials are only handed out once the buffer grows, so the buffer is
    // read for its largest one only then (ligatures made in place keep
    // their first component's serial, so the largest is the same).
    std::uint64_t fresh = 0;
    const auto start_copy = [&](std::size_t p) {
        if (out) return;
        fresh = next_serial(buffer);
        out = &*kept_out.emplace();
        out->reserve(buffer.size() + 8);
        for (std::size_t q = 0; q < p; ++q)
            if (!gone(consumed, q)) out->push_back(std::move(buffer[q]));
    };
    std::size_t live = buffer.size();  // the buffer's size as in-place work would see it
    auto next_input = [&](std::size_t j) {
        while (j < consumed_end && (*consumed)[j]) ++j;
        return j;
    };
    const auto keep = [&](std::size_t p) {
        if (out) out->push_back(std::move(buffer[p]));
    };
    Substitution s;  // one decision at a time; its component list is reused
    std::optional<TextError> fault;
    const bool tries_nothing = lookup.subtables.empty();
    for (std::size_t p = next_input(0); p < buffer.size(); p = next_input(p + 1)) {
        // Before anything reaches the buffer's length: a run of glyphs the
        // lookup cannot start at is counted in one step, a try for each
        // glyph, not glyph by glyph (they change nothing, so where in the
        // run a spent budget stops the pass makes no difference). Merged
        // positions are no tries, so the run starts past the last one.
        if constexpr (std::is_same_v<Accepts, EveryGlyph>) {
            if (!out && p >= consumed_end && !can_apply.every()) {
                const GlyphSet::Bits held = can_apply.bits();
                const std::size_t q = first_held(buffer, p, held);
                if (q != p) {
                    if (ctx.limit && (ctx.limit->applications += q - p) > ctx.limit->max_applications)
                        return work_limit();
                    p = q;
                    if (p == buffer.size()) break;
                }
            }
        }
        const std::uint16_t id = buffer[p].glyph_id;
        if (!accepts(buffer[p])) {
            keep(p);
            continue;
        }
        if (over_budget(ctx)) return work_limit();
        if (tries_nothing || !can_apply.contains(id) || filter.ignored_id(id)) {
            keep(p);
            continue;
        }
        if (!find_substitution(ctx, filter, can_apply, lookup, buffer, p, 0, consumed, s, fault))
            return unexpected(std::move(*fault));
        switch (s.kind) {
            case Substitution::Kind::None:
            case Substitution::Kind::Done:
                keep(p);
                break;
            case Substitution::Kind::Single:
                buffer[p].glyph_id = s.glyph;
                note_glyph(ctx, s.glyph);
                keep(p);
                break;
            case Substitution::Kind::Sequence: {
                const std::size_t n = t.u16_at(s.sequence);
                if (sequence_outgrows(ctx, live, n)) QV_TRY(work_limit());
                start_copy(p);
                append_sequence(t, s.sequence, buffer[p], fresh, *out);
                for (std::size_t i = 0; i < n; ++i) note_glyph(ctx, t.u16_at(s.sequence + 2 + 2 * i));
                live = live - 1 + n;
                // An empty sequence removes the glyph; the next one is
                // still looked at by this lookup.
                break;
            }
            case Substitution::Kind::Ligature:
                if (out) out->push_back(ligature_glyph(s, buffer));
                else buffer[p] = ligature_glyph(s, buffer);
                note_glyph(ctx, s.glyph);
                if (s.matched.size() == 1) break;  // a ligature of one glyph merges nothing
                if (!consumed) {
                    consumed = &*kept_consumed.emplace();
                    consumed->assign(buffer.size(), 0);
                    first_consumed = s.matched[1];
                }
                // (A later ligature can start on a glyph the first one
                // passed over, such as a mark, and take the next one.)
                first_consumed = std::min(first_consumed, s.matched[1]);
                for (std::size_t m = 1; m < s.matched.size(); ++m) (*consumed)[s.matched[m]] = 1;
                consumed_end = std::max(consumed_end, s.matched.back() + 1);
                live -= s.matched.size() - 1;
                break;
        }
    }
    if (out) {
        buffer.swap(*out);  // the old one's memory kept for the next pass
    } else if (consumed) {
        // The merged components leave; the glyphs after them move up.
        std::size_t written = first_consumed;
        for (std::size_t q = first_consumed; q < buffer.size(); ++q) {
            if ((*consumed)[q]) buffer[q] = Glyph(0, 0);  // its lists let go before a glyph moves in
            else buffer[written++].relocate_from(buffer[q]);
        }
        buffer.erase(buffer.begin() + static_cast<std::ptrdiff_t>(written), buffer.end());
    }
    return {};
}

// The pass of a lookup of single substitutions only, as stream_lookup
// makes it (the same tries counted, the same subtable chosen at each
// glyph, the same faults), without the ligature and sequence machinery a
// pass that can change the buffer's length carries: the joining forms and
// most other per-glyph features are such lookups, run on every span.
template <class Accepts>
Result<void, TextError> single_lookup(const GsubContext& ctx, const LookupView& lookup, const GlyphSet& can_apply,
                                      std::vector<Glyph>& buffer, const Accepts& accepts) {
    const GlyphFilter filter{ctx.gdef, lookup.flags, lookup.mark_filtering_set};
    const ByteReader t = ctx.gsub->table();
    const std::size_t subtables = lookup.subtables.size();
    const std::size_t size = buffer.size();
    for (std::size_t p = 0; p < size; ++p) {
        // As in stream_lookup: a run of glyphs the lookup cannot start at
        // is counted in one step.
        if constexpr (std::is_same_v<Accepts, EveryGlyph>) {
            if (!can_apply.every()) {
                std::size_t q = p;
                while (q < size && !can_apply.contains(buffer[q].glyph_id)) ++q;
                if (q != p) {
                    if (ctx.limit && (ctx.limit->applications += q - p) > ctx.limit->max_applications)
                        return work_limit();
                    p = q;
                    if (p == size) break;
                }
            }
        }
        Glyph& glyph = buffer[p];
        if (!accepts(glyph)) continue;
        if (over_budget(ctx)) return work_limit();
        const std::uint16_t id = glyph.glyph_id;
        if (!can_apply.contains(id) || filter.ignored_id(id)) continue;
        for (std::size_t k = 0; k < subtables; ++k) {
            const std::size_t sub = lookup.subtables[k].offset;
            if (subtables > 1 && !can_apply.subtable_digest(k).may_hold(id)) continue;
            // (find_substitution's reading: a subtable that does not read
            // ends the glyph's search, one that does not cover it passes
            // it on.)
            std::optional<std::uint16_t> c;
            if (!subtable_coverage_index(t, sub, can_apply.subtable_coverage(k), id, c)) break;
            std::uint16_t replacement = 0;
            const SingleRead read = single_substitute(t, sub, id, c, replacement);
            if (read == SingleRead::Uncovered) continue;
            if (read == SingleRead::Short) return unexpected(TextError::malformed("GSUB single"));
            if (read == SingleRead::Substituted) {
                glyph.glyph_id = replacement;
                note_glyph(ctx, replacement);
            }
            break;
        }
    }
    return {};
}

}  // namespace

namespace {
Result<std::optional<std::size_t>, TextError> apply_tried_lookup_in(const GsubContext& ctx, const GlyphFilter& filter,
                                                                    const GlyphSet& can_apply, const LookupView& lookup,
                                                                    GlyphBuffer& buffer, std::size_t p, int depth);
}  // namespace

Result<std::optional<std::size_t>, TextError> apply_lookup_in(const GsubContext& ctx, std::size_t lookup_index,
                                                              const LookupView& lookup, GlyphBuffer& buffer,
                                                              std::size_t p, int depth) {
    const std::optional<std::size_t> none;
    if (depth >= kMaxDepth) return unexpected(TextError::malformed("GSUB recursion"));
    if (depth > 0 && ctx.raw_gsub) QV_TRY(validate_lookup_types(*ctx.raw_gsub, lookup_index, ctx.script));
    const GlyphFilter filter{ctx.gdef, lookup.flags, lookup.mark_filtering_set};
    if (over_budget(ctx)) QV_TRY(work_limit());
    const GlyphSet& can_apply = glyph_set_of(ctx, lookup_index);
    if (!tried_at(filter, lookup, can_apply, buffer, p)) return none;
    return apply_tried_lookup_in(ctx, filter, can_apply, lookup, buffer, p, depth);
}

namespace {

// apply_lookup_in past its checks, its try counted: the lookup is tried at p.
Result<std::optional<std::size_t>, TextError> apply_tried_lookup_in(const GsubContext& ctx, const GlyphFilter& filter,
                                                                    const GlyphSet& can_apply, const LookupView& lookup,
                                                                    GlyphBuffer& buffer, std::size_t p, int depth) {
    const std::optional<std::size_t> none;
    Substitution s;
    std::optional<TextError> fault;
    if (!find_substitution(ctx, filter, can_apply, lookup, buffer, p, depth, nullptr, s, fault))
        return unexpected(std::move(*fault));
    switch (s.kind) {
        case Substitution::Kind::None: return none;
        case Substitution::Kind::Done: return std::optional<std::size_t>{s.taken};
        case Substitution::Kind::Single:
            buffer[p].glyph_id = s.glyph;
            note_glyph(ctx, s.glyph);
            return std::optional<std::size_t>{1};
        case Substitution::Kind::Sequence: {
            const ByteReader t = ctx.gsub->table();
            const std::size_t n = t.u16_at(s.sequence);
            if (sequence_outgrows(ctx, buffer.size(), n)) QV_TRY(work_limit());
            std::vector<Glyph> out;
            out.reserve(n);
            std::uint64_t fresh = buffer.next_serial();
            append_sequence(t, s.sequence, buffer[p], fresh, out);
            for (const Glyph& g : out) note_glyph(ctx, g.glyph_id);
            buffer.replace(p, std::move(out));
            return std::optional<std::size_t>{n};
        }
        case Substitution::Kind::Ligature: {
            buffer[p] = ligature_glyph(s, buffer);
            note_glyph(ctx, s.glyph);
            for (std::size_t m = s.matched.size(); m-- > 1;) buffer.erase(s.matched[m]);
            return std::optional<std::size_t>{1};
        }
    }
    return none;
}

}  // namespace

Result<std::size_t, TextError> apply_lookup_at(const GsubContext& ctx, std::size_t lookup_index,
                                               const LookupView& lookup, std::vector<Glyph>& buffer,
                                               std::size_t p, int depth) {
    GlyphBuffer work(std::move(buffer));
    auto taken = apply_lookup_in(ctx, lookup_index, lookup, work, p, depth);
    buffer = std::move(work).take();
    if (!taken) return unexpected(std::move(taken).error());
    return taken->value_or(0);
}

namespace {

// `can_apply`: the lookup's glyph set.
template <class Accepts>
Result<void, TextError> lookup_over(const GsubContext& ctx, const GlyphSet& can_apply, const LookupView& lookup,
                                    std::vector<Glyph>& buffer, const Accepts& accepts) {
    // (apply_lookup_over has passed by the lookups the digests rule out.)
    // A lookup without chain contexts finds in one pass both whether any
    // glyph is reachable and what applies: its pass at an unreachable glyph
    // is the same bit test and budget count a scan ahead would make.
    const bool reverse = lookup.reverse_only;
    if (!reverse && !lookup.has_context) return stream_lookup(ctx, lookup, can_apply, buffer, accepts);
    // The first glyph the lookup can start at (0 for a lookup tried
    // everywhere): the in-place pass starts there, its tries before it
    // counted as the scan found them.
    std::size_t first_reachable = 0;
    std::size_t tries_before = 0;
    if (!can_apply.every()) {
        std::size_t p = 0;
        if constexpr (std::is_same_v<Accepts, EveryGlyph>) {
            p = first_held(buffer, 0, can_apply.bits());
            tries_before = p;
        } else {
            for (; p < buffer.size(); ++p) {
                if (!accepts(buffer[p])) continue;
                if (can_apply.contains(buffer[p].glyph_id)) break;
                ++tries_before;
            }
        }
        if (p == buffer.size()) {
            if (ctx.limit && (ctx.limit->applications += tries_before) > ctx.limit->max_applications)
                return work_limit();
            return {};
        }
        first_reachable = p;
    }
    if (reverse) {
        // One glyph for one, from the last glyph to the first, so a rule's
        // lookahead sees the glyphs already substituted.
        const GlyphFilter filter{ctx.gdef, lookup.flags, lookup.mark_filtering_set};
        const ByteReader t = ctx.gsub->table();
        for (std::size_t p = buffer.size(); p-- > 0;) {
            if (!accepts(buffer[p])) continue;
            if (over_budget(ctx)) return work_limit();
            if (!tried_at(filter, lookup, can_apply, buffer, p)) continue;
            if (const auto glyph = reverse_chain_at(t, filter, lookup, buffer, p)) {
                buffer[p].glyph_id = *glyph;
                note_glyph(ctx, *glyph);
            }
        }
        return {};
    }
    // Chain contexts read glyphs behind the position and change any glyph
    // of their input, so they work in place, on a gap buffer that keeps
    // those changes local.
    if (ctx.limit && (ctx.limit->applications += tries_before) > ctx.limit->max_applications) return work_limit();
    GlyphBuffer work(std::move(buffer));
    Result<void, TextError> done;
    const GlyphFilter filter{ctx.gdef, lookup.flags, lookup.mark_filtering_set};
    for (std::size_t p = first_reachable; p < work.size();) {
        // A run of glyphs the lookup cannot start at is counted in one
        // step, a try for each glyph, as in stream_lookup: they change
        // nothing, so where in the run a spent budget stops the pass makes
        // no difference.
        if constexpr (std::is_same_v<Accepts, EveryGlyph>) {
            if (!can_apply.every()) {
                const GlyphSet::Bits held = can_apply.bits();
                const std::size_t q = work.find_from(p, [&](const Glyph& g) { return held.holds(g.glyph_id); });
                if (q != p) {
                    if (ctx.limit && (ctx.limit->applications += q - p) > ctx.limit->max_applications) {
                        done = work_limit();
                        break;
                    }
                    p = q;
                    continue;
                }
            }
        }
        if (!accepts(work[p])) {
            ++p;
            continue;
        }
        // apply_lookup_in's checks at depth 0, here, so that a glyph the
        // lookup does not start at costs no call.
        if (over_budget(ctx)) {
            done = work_limit();
            break;
        }
        if (!tried_at(filter, lookup, can_apply, work, p)) {
            ++p;
            continue;
        }
        auto next = apply_tried_lookup_in(ctx, filter, can_apply, lookup, work, p, 0);
        if (!next) {
            done = unexpected(std::move(next).error());
            break;
        }
        // An applied lookup says where the pass goes on: 0 keeps p when the
        // glyph there was removed (by an empty sequence, directly or in a
        // chain rule), so its successor, not looked at yet, is tried next.
        p += next->value_or(1);
    }
    buffer = std::move(work).take();
    return done;
}

}  // namespace

Result<void, TextError> apply_lookup_over(const GsubContext& ctx, std::size_t lookup_index,
                                          const LookupView& lookup, std::vector<Glyph>& buffer,
                                          const GlyphTags& applies) {
    // A lookup whose glyph set holds no glyph it would be tried at changes
    // nothing: it is passed by, its tries still counted against the budget.
    // The digests answer most such lookups without visiting the buffer.
    if (digest_passes_by(ctx, lookup_index)) return count_passed_tries(ctx, buffer, applies);
    return apply_lookup_not_passed_by(ctx, glyph_set_of(ctx, lookup_index), lookup, buffer, applies);
}

Result<void, TextError> apply_lookup_not_passed_by(const GsubContext& ctx, const GlyphSet& can_apply,
                                                   const LookupView& lookup, std::vector<Glyph>& buffer,
                                                   const GlyphTags& applies) {
    // Single substitutions go to their own small pass straight away, not
    // through the general pass's set-up.
    if (singles_only(lookup)) {
        if (applies.every()) return single_lookup(ctx, lookup, can_apply, buffer, EveryGlyph{});
        return single_lookup(ctx, lookup, can_apply, buffer, [&](const Glyph& glyph) { return applies.accepts(glyph); });
    }
    if (applies.every()) return lookup_over(ctx, can_apply, lookup, buffer, EveryGlyph{});
    return lookup_over(ctx, can_apply, lookup, buffer, [&](const Glyph& glyph) { return applies.accepts(glyph); });
}

Result<void, TextError> apply_lookup_pass(const GsubContext& span_ctx, std::size_t lookup_index,
                                          std::vector<Glyph>& buffer) {
    // A whole pass never runs unbounded: without its span's budget it gets
    // one of its own, sized by the buffer it starts from.
    GsubWorkLimit own = GsubWorkLimit::for_span(buffer.size());
    GsubContext ctx = span_ctx;
    if (ctx.limit == nullptr) ctx.limit = &own;
    if (ctx.raw_gsub) QV_TRY(validate_lookup_types(*ctx.raw_gsub, lookup_index, ctx.script));
    const auto lookup = ctx.gsub ? ctx.gsub->lookup(lookup_index) : std::nullopt;
    if (!lookup) return {};
    return apply_lookup_over(ctx, lookup_index, *lookup, buffer, GlyphTags{});
}

}  // namespace qv::text::shaping
