#include "text/shaping/lookup_glyph_sets.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "text/shaping/byte_reader.hpp"
#include "text/shaping/context_rules.hpp"
#include "text/shaping/opentype_views.hpp"

namespace qv::text::shaping {

namespace {

// Outside input sizes the sets: all of one table's sets together hold at
// most this many words (2 MiB), and filling coverage ranges costs at most
// this many word writes; lookups past either are tried everywhere.
constexpr std::size_t kMaxWords = std::size_t{1} << 18;
constexpr std::size_t kMaxFillWork = std::size_t{1} << 22;
// Coverages kept by glyph id: each spans at most this many glyph ids, and
// one table's together at most this many (1 MiB); past either, searched.
constexpr std::size_t kMaxCoverageSpan = 8192;
constexpr std::size_t kMaxCoverageSlots = std::size_t{1} << 19;
// Class definitions kept by glyph id (in the same slots): at most this
// many glyph ids each.
constexpr std::size_t kMaxClassSpan = 16384;

// Reading coverages and class definitions to keep them costs their
// entries: past this many in one table, no more are kept (a hostile table
// can name one long coverage from every subtable).
constexpr std::size_t kMaxKeepWork = std::size_t{1} << 22;
// The place for kept data costs a few words per subtable, kept or not: the
// first this many subtables of a table have one, the rest are searched.
constexpr std::size_t kMaxKeptSubtables = std::size_t{1} << 14;

}  // namespace

// The counts that bound what one table's lookup sets take; named outside
// the file's anonymous namespace because GlyphSetBuilder, a friend the
// header names, holds it.
struct LookupSetBudget {
    std::size_t words = 0;
    std::size_t fill_work = 0;
    bool keep_coverages = false;
    std::size_t coverage_slots = 0;
    std::size_t keep_work = 0;
    std::size_t kept_subtables = 0;  // those with a place for kept data
};

class GlyphSetBuilder {
public:
    explicit GlyphSetBuilder(LookupSetBudget& budget) : budget_(budget) {}

    void every() { become_every(); }

    // The next subtable's first coverage starts here: each subtable keeps
    // a digest of its own, as well as adding to the lookup's set.
    void begin_subtable() {
        if (every_) return;
        subtable_digests_.emplace_back();
        subtable_seconds_.emplace_back();
        // Kept data stays aligned with the digests: once a subtable has no
        // place, none after it in this lookup has one.
        keeping_ = budget_.keep_coverages && budget_.kept_subtables < kMaxKeptSubtables &&
                   subtable_coverages_.size() + 1 == subtable_digests_.size();
        if (!keeping_) return;
        ++budget_.kept_subtables;
        subtable_coverages_.emplace_back();
        subtable_classes_.emplace_back();
    }

    // The class definitions of the subtable being read (a class-based
    // context one), at their offsets in the table, kept by glyph id within
    // the table's cap.
    // `input_only`: one definition for the whole rule, kept as the input's.
    void keep_classes(const ByteReader& t, const std::array<std::size_t, 3>& offsets, bool input_only = false) {
        if (every_ || !keeping_) return;
        std::array<std::optional<ClassIndex>, 3> kept;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (input_only && i != 1) continue;
            const ClassDef classes{t, offsets[i]};
            if (budget_.coverage_slots >= kMaxCoverageSlots ||
                (budget_.keep_work += classes.entry_count()) > kMaxKeepWork)
                break;
            const std::size_t room = std::min(kMaxClassSpan, kMaxCoverageSlots - budget_.coverage_slots);
            if (auto index = ClassIndex::of(classes, room)) {
                budget_.coverage_slots += index->span();
                kept[i] = std::move(index);
            }
        }
        subtable_classes_.back() = std::make_shared<const std::array<std::optional<ClassIndex>, 3>>(std::move(kept));
    }

    // The digest of what the glyph after the first must be for the
    // subtable being read to apply, where each way it applies needs one.
    void keep_seconds(const GlyphDigest& seconds) {
        if (every_ || subtable_seconds_.empty()) return;
        subtable_seconds_.back() = seconds;
    }

    // Whether reading `entries` more of the table to keep what they say
    // fits the table's budget for kept data.
    bool may_read(std::size_t entries) { return (budget_.keep_work += entries) <= kMaxKeepWork; }

    // The glyphs a coverage table lists; an unreadable one makes the set
    // every glyph, since the lookup then stops where a search would.
    // `keep`: keep it by glyph id too, where the subtable has a place.
    // `presence_only`: the kept index is asked only whether a glyph is
    // listed (CoverageIndex::of).
    void add(const Coverage& coverage, bool keep = true, bool presence_only = false) {
        if (every_) return;
        if (!coverage.readable()) {
            become_every();
            return;
        }
        const ByteReader& t = coverage.table;
        const std::size_t at = coverage.offset;
        const std::uint16_t format = t.u16_at(at);
        const std::size_t count = t.u16_at(at + 2);
        if (keep && keeping_ && !subtable_coverages_.back() && budget_.coverage_slots < kMaxCoverageSlots &&
            (budget_.keep_work += count) <= kMaxKeepWork) {
            const std::size_t room = std::min(kMaxCoverageSpan, kMaxCoverageSlots - budget_.coverage_slots);
            if (auto kept = CoverageIndex::of(coverage, room, presence_only)) {
                budget_.coverage_slots += kept->span();
                subtable_coverages_.back() = std::move(kept);
            }
        }
        for (std::size_t i = 0; i < count && !every_; ++i) {
            if (format == 1) {
                const std::uint16_t glyph = t.u16_at(at + 4 + 2 * i);
                add_range(glyph, glyph);
            } else {
                const std::uint16_t start = t.u16_at(at + 4 + 6 * i), end = t.u16_at(at + 4 + 6 * i + 2);
                if (start <= end) add_range(start, end);
            }
        }
    }

    GlyphSet finish() && {
        // Subtables past the one that made the set every glyph have no
        // digest: they are tried everywhere.
        if (every_) {
            budget_.words -= bits_.size();
            GlyphSet set = GlyphSet::every_glyph();
            set.subtable_digests_ = std::move(subtable_digests_);
            set.subtable_seconds_ = std::move(subtable_seconds_);
            set.subtable_coverages_ = std::move(subtable_coverages_);
            set.subtable_classes_ = std::move(subtable_classes_);
            return set;
        }
        GlyphSet set;
        set.bits_ = std::move(bits_);
        set.digest_ = digest_;
        set.subtable_digests_ = std::move(subtable_digests_);
        set.subtable_seconds_ = std::move(subtable_seconds_);
        set.subtable_coverages_ = std::move(subtable_coverages_);
        set.subtable_classes_ = std::move(subtable_classes_);
        return set;
    }

private:
    void add_range(std::uint16_t first, std::uint16_t last) {
        const std::size_t first_word = first >> 6, last_word = last >> 6;
        if (last_word >= bits_.size()) {
            const std::size_t grown = last_word + 1 - bits_.size();
            if (budget_.words + grown > kMaxWords) {
                become_every();
                return;
            }
            budget_.words += grown;
            bits_.resize(last_word + 1, 0);
        }
        budget_.fill_work += last_word - first_word + 1;
        if (budget_.fill_work > kMaxFillWork) {
            become_every();
            return;
        }
        digest_.add_range(first, last);
        if (!subtable_digests_.empty()) subtable_digests_.back().add_range(first, last);
        for (std::size_t w = first_word; w <= last_word; ++w) {
            const unsigned low = w == first_word ? (first & 63u) : 0u;
            const unsigned high = w == last_word ? (last & 63u) : 63u;
            const std::uint64_t span = high - low == 63 ? ~std::uint64_t{0}
                                                        : ((std::uint64_t{1} << (high - low + 1)) - 1) << low;
            bits_[w] |= span;
        }
    }

    void become_every() {
        if (!every_ && !subtable_digests_.empty()) {  // the subtable being read
            subtable_digests_.pop_back();
            subtable_seconds_.pop_back();
            if (keeping_) {
                if (subtable_coverages_.back()) budget_.coverage_slots -= subtable_coverages_.back()->span();
                subtable_coverages_.pop_back();
                if (const auto& classes = subtable_classes_.back())
                    for (const auto& c : *classes)
                        if (c) budget_.coverage_slots -= c->span();
                subtable_classes_.pop_back();
                --budget_.kept_subtables;
            }
        }
        keeping_ = false;
        every_ = true;
    }

    LookupSetBudget& budget_;
    std::vector<std::uint64_t> bits_;
    GlyphDigest digest_;
    std::vector<GlyphDigest> subtable_digests_;
    std::vector<std::optional<GlyphDigest>> subtable_seconds_;
    std::vector<std::optional<CoverageIndex>> subtable_coverages_;
    std::vector<std::shared_ptr<const std::array<std::optional<ClassIndex>, 3>>> subtable_classes_;
    bool keeping_ = false;  // the subtable being read has a place for kept data
    bool every_ = false;
};

namespace {

// A chained context subtable's first input coverage (formats 1 to 3).
void add_chain_context(GlyphSetBuilder& set, const ByteReader& t, std::size_t sub) {
    if (!t.fits(sub, 2)) return set.every();
    const std::uint16_t format = t.u16_at(sub);
    if (format == 1 || format == 2) {
        if (!t.fits(sub, format == 1 ? 6 : 12)) return set.every();
        set.add(Coverage{t, sub + t.u16_at(sub + 2)});
        if (format == 2)
            set.keep_classes(t, {sub + t.u16_at(sub + 4), sub + t.u16_at(sub + 6), sub + t.u16_at(sub + 8)});
        return;
    }
    if (format != 3) return set.every();
    std::size_t at = sub + 2;
    if (!t.fits(at, 2)) return set.every();
    at += 2 + 2 * std::size_t{t.u16_at(at)};  // the backtrack coverages
    if (!t.fits(at, 4) || t.u16_at(at) == 0) return set.every();
    // (The rule reads only whether its first glyph is listed.)
    set.add(Coverage{t, sub + t.u16_at(at + 2)}, true, true);
}

// A context subtable's first input coverage (formats 1 to 3).
void add_context(GlyphSetBuilder& set, const ByteReader& t, std::size_t sub) {
    if (!t.fits(sub, 6)) return set.every();
    const std::uint16_t format = t.u16_at(sub);
    if (format == 1 || format == 2) {
        set.add(Coverage{t, sub + t.u16_at(sub + 2)});
        // One class definition for the whole input.
        if (format == 2) {
            set.keep_classes(t, {0, sub + t.u16_at(sub + 4), 0}, true);
        }
        return;
    }
    if (format != 3 || t.u16_at(sub + 2) == 0 || !t.fits(sub + 6, 2)) return set.every();
    set.add(Coverage{t, sub + t.u16_at(sub + 6)}, true, true);
}

// The largest coverage index a readable coverage table gives (none when
// it lists no glyph).
std::optional<std::size_t> largest_coverage_index(const Coverage& coverage) {
    const ByteReader& t = coverage.table;
    const std::size_t at = coverage.offset;
    const std::size_t count = t.u16_at(at + 2);
    if (count == 0) return std::nullopt;
    if (t.u16_at(at) == 1) return count - 1;
    std::optional<std::size_t> largest;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t record = at + 4 + 6 * i;
        const std::size_t start = t.u16_at(record), end = t.u16_at(record + 2);
        if (start > end) continue;  // covers nothing a search finds
        largest = std::max(largest.value_or(0), std::size_t{t.u16_at(record + 4)} + (end - start));
    }
    return largest;
}

// A ligature subtable's second components: their digest where every glyph
// its coverage gives reaches a ligature set that reads well and each
// ligature read has a second component, so that a glyph after the first
// outside the digest rules out every ligature without reading a set.
// None where that does not hold (the sets are then read as before).
std::optional<GlyphDigest> ligature_seconds(GlyphSetBuilder& set, const ByteReader& t, std::size_t sub,
                                            const Coverage& coverage) {
    if (!t.fits(sub, 6) || t.u16_at(sub) != 1 || !coverage.readable()) return std::nullopt;
    const std::size_t count = t.u16_at(sub + 4);
    if (!t.fits(sub + 6, 2 * count) || !set.may_read(count)) return std::nullopt;
    const auto largest = largest_coverage_index(coverage);
    if (largest && *largest >= count) return std::nullopt;
    GlyphDigest seconds;
    for (std::size_t c = 0; c < count; ++c) {
        const std::uint16_t rel = t.u16_at(sub + 6 + 2 * c);
        const std::size_t lig_set = sub + rel;
        if (rel == 0 || !t.fits(lig_set, 2)) return std::nullopt;
        const std::size_t ligatures = t.u16_at(lig_set);
        if (!t.fits(lig_set + 2, 2 * ligatures) || !set.may_read(ligatures)) return std::nullopt;
        for (std::size_t l = 0; l < ligatures; ++l) {
            const std::uint16_t lrel = t.u16_at(lig_set + 2 + 2 * l);
            const std::size_t lig = lig_set + lrel;
            // Ligatures that do not read are passed over when applied.
            if (lrel == 0 || !t.fits(lig, 4)) continue;
            const std::size_t components = t.u16_at(lig + 2);
            if (components == 0 || !t.fits(lig + 4, 2 * (components - 1))) continue;
            if (components == 1) return std::nullopt;  // forms from its first glyph alone
            seconds.add(t.u16_at(lig + 4));
        }
    }
    return seconds;
}

// Adds to `out` the glyphs a class definition gives one of the `wanted`
// classes (class_of finds a class other than 0 only in a range or slot
// stating it); false where class 0 is asked for (it stands for every glyph
// not listed).
bool add_class_glyphs(GlyphDigest& out, const ClassDef& classes, std::vector<std::uint16_t>& wanted) {
    // One class per rule: searched, not scanned, for every entry.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (!wanted.empty() && wanted.front() == 0) return false;
    const auto asked = [&](std::uint16_t c) { return std::binary_search(wanted.begin(), wanted.end(), c); };
    const ByteReader& t = classes.table;
    const std::size_t at = classes.offset;
    if (!t.fits(at, 4)) return true;
    const std::uint16_t format = t.u16_at(at);
    if (format == 1) {
        if (!t.fits(at, 6)) return true;
        const std::size_t start = t.u16_at(at + 2), count = t.u16_at(at + 4);
        if (!t.fits(at + 6, 2 * count)) return true;
        for (std::size_t i = 0; i < count && start + i <= 0xFFFF; ++i)
            if (asked(t.u16_at(at + 6 + 2 * i))) out.add(static_cast<std::uint16_t>(start + i));
    } else if (format == 2) {
        const std::size_t count = t.u16_at(at + 2);
        if (!t.fits(at + 4, 6 * count)) return true;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t record = at + 4 + 6 * i;
            const std::uint16_t first = t.u16_at(record), last = t.u16_at(record + 2);
            if (first <= last && asked(t.u16_at(record + 4))) out.add_range(first, last);
        }
    }
    return true;
}

// Adds a coverage table's glyphs to `out`.
void add_coverage_glyphs(GlyphDigest& out, const Coverage& coverage) {
    if (!coverage.readable()) return;  // covers nothing
    const ByteReader& t = coverage.table;
    const std::size_t at = coverage.offset, count = t.u16_at(at + 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (t.u16_at(at) == 1) {
            out.add(t.u16_at(at + 4 + 2 * i));
            continue;
        }
        const std::uint16_t first = t.u16_at(at + 4 + 6 * i), last = t.u16_at(at + 4 + 6 * i + 2);
        if (first <= last) out.add_range(first, last);
    }
}

// A context or chained context subtable's next glyphs: the digest of what
// the glyph after the first (neither ignored) must match for any of its
// rules to apply (the second input element, else the first lookahead
// one), read as applying it reads the rules. None where a rule needs no
// glyph after the first, or the work is past the table's budget.
std::optional<GlyphDigest> context_seconds(GlyphSetBuilder& set, const ByteReader& t, std::size_t sub, bool chained) {
    if (!t.fits(sub, 2)) return std::nullopt;
    const std::uint16_t format = t.u16_at(sub);
    GlyphDigest seconds;
    if (format == 3) {
        // One rule: its coverages in place.
        std::size_t at = sub + 2;
        if (!chained) {
            if (!t.fits(sub, 6)) return seconds;
            const std::size_t glyphs = t.u16_at(sub + 2);
            if (glyphs == 0 || !t.fits(sub + 6, 2 * glyphs)) return seconds;
            if (glyphs == 1) return std::nullopt;
            add_coverage_glyphs(seconds, Coverage{t, sub + t.u16_at(sub + 8)});
            return seconds;
        }
        if (!t.fits(at, 2)) return seconds;
        at += 2 + 2 * std::size_t{t.u16_at(at)};
        if (!t.fits(at, 2)) return seconds;
        const std::size_t inputs = t.u16_at(at);
        if (inputs == 0 || !t.fits(at + 2, 2 * inputs)) return seconds;
        if (inputs >= 2) {
            add_coverage_glyphs(seconds, Coverage{t, sub + t.u16_at(at + 4)});
            return seconds;
        }
        at += 2 + 2 * inputs;
        if (!t.fits(at, 2)) return seconds;
        const std::size_t lookahead = t.u16_at(at);
        if (!t.fits(at + 2, 2 * lookahead) || !t.fits(at + 2 + 2 * lookahead, 2)) return seconds;
        if (lookahead == 0) return std::nullopt;
        add_coverage_glyphs(seconds, Coverage{t, sub + t.u16_at(at + 2)});
        return seconds;
    }
    if (format != 1 && format != 2) return seconds;  // applies nowhere
    if (!t.fits(sub, format == 1 ? 6 : (chained ? 12 : 8))) return seconds;
    std::size_t sets_at = sub + 4;
    std::size_t input_classes = 0, lookahead_classes = 0;
    if (format == 2) {
        input_classes = sub + t.u16_at(sub + (chained ? 6 : 4));
        lookahead_classes = chained ? sub + t.u16_at(sub + 8) : input_classes;
        sets_at = sub + (chained ? 10 : 6);
    }
    const std::size_t set_count = t.u16_at(sets_at);
    if (!t.fits(sets_at + 2, 2 * set_count) || !set.may_read(set_count)) return seconds;
    std::vector<std::uint16_t> input_wanted, lookahead_wanted;  // format 2: classes
    for (std::size_t s = 0; s < set_count; ++s) {
        const std::uint16_t rel = t.u16_at(sets_at + 2 + 2 * s);
        const std::size_t rule_set = sub + rel;
        if (rel == 0 || !t.fits(rule_set, 2)) continue;
        ContextRules rules;
        rules.format = format;
        rules.subtable = sub;
        rules.rule_set = rule_set;
        rules.rule_set_count = t.u16_at(rule_set);
        rules.chained = chained;
        if (!t.fits(rule_set + 2, 2 * rules.rule_set_count)) continue;  // no rules
        if (!set.may_read(rules.rule_set_count)) return std::nullopt;
        for (std::size_t r = 0; r < rules.count(); ++r) {
            const auto rule = rules.rule(t, r);
            if (!rule) continue;  // passed over when applied
            const bool from_input = !rule->input.empty();
            if (!from_input && rule->lookahead.empty()) return std::nullopt;
            const std::uint16_t element = from_input ? rule->input[0] : rule->lookahead[0];
            if (format == 1) seconds.add(element);
            else (from_input ? input_wanted : lookahead_wanted).push_back(element);
        }
    }
    if (format == 2) {
        if (!set.may_read(ClassDef{t, input_classes}.entry_count() + ClassDef{t, lookahead_classes}.entry_count()))
            return std::nullopt;
        if (!input_wanted.empty() && !add_class_glyphs(seconds, ClassDef{t, input_classes}, input_wanted))
            return std::nullopt;
        if (!lookahead_wanted.empty() && !add_class_glyphs(seconds, ClassDef{t, lookahead_classes}, lookahead_wanted))
            return std::nullopt;
    }
    return seconds;
}

GlyphSet gsub_lookup_set(const GsubView& view, std::size_t index, LookupSetBudget& budget) {
    GlyphSetBuilder set(budget);
    const auto lookup = view.lookup(index);
    if (!lookup || !lookup->all_subtables_read) return GlyphSet::every_glyph();
    const ByteReader t = view.table();
    for (const SubtableRef& ref : lookup->subtables) {
        set.begin_subtable();
        if (ref.type >= 1 && ref.type <= 4) {
            if (!t.fits(ref.offset, 4)) {
                set.every();
                continue;
            }
            const Coverage coverage{t, ref.offset + t.u16_at(ref.offset + 2)};
            set.add(coverage);
            if (ref.type == 4)
                if (const auto seconds = ligature_seconds(set, t, ref.offset, coverage)) set.keep_seconds(*seconds);
        } else if (ref.type == 6) {
            add_chain_context(set, t, ref.offset);
            if (const auto seconds = context_seconds(set, t, ref.offset, true)) set.keep_seconds(*seconds);
        } else if (ref.type == 5) {
            add_context(set, t, ref.offset);
            if (const auto seconds = context_seconds(set, t, ref.offset, false)) set.keep_seconds(*seconds);
        } else if (ref.type == 8) {
            if (!t.fits(ref.offset, 4)) set.every();
            else set.add(Coverage{t, ref.offset + t.u16_at(ref.offset + 2)});
        } else {
            set.every();  // refused when applied: tried so that it is
        }
    }
    return std::move(set).finish();
}

bool positions_at_first_coverage(std::uint16_t type) { return type >= 1 && type <= 6; }

GlyphSet gpos_lookup_set(const ByteReader& t, std::size_t lookup_list, std::size_t index, LookupSetBudget& budget) {
    const std::size_t entry = lookup_list + 2 + 2 * index;
    if (!t.fits(entry, 2) || t.u16_at(entry) == 0) return GlyphSet::every_glyph();
    const std::size_t lookup = lookup_list + t.u16_at(entry);
    if (!t.fits(lookup, 6)) return GlyphSet::every_glyph();
    const std::uint16_t type = t.u16_at(lookup);
    const std::size_t count = t.u16_at(lookup + 4);
    if (count == 0 || !t.fits(lookup + 6, 2 * count)) return GlyphSet::every_glyph();
    GlyphSetBuilder set(budget);
    for (std::size_t k = 0; k < count; ++k) {
        set.begin_subtable();
        std::size_t sub = lookup + t.u16_at(lookup + 6 + 2 * k);
        std::uint16_t inner = type;
        if (type == 9) {
            if (!t.fits(sub, 8) || t.u16_at(sub) != 1) {
                set.every();
                break;
            }
            inner = t.u16_at(sub + 2);
            sub += t.u32_at(sub + 4);
        }
        // Contextual rules start at their first input glyph too: a glyph
        // outside that coverage finds no rule.
        if (inner == 7) {
            add_context(set, t, sub);
            continue;
        }
        if (inner == 8) {
            add_chain_context(set, t, sub);
            continue;
        }
        if (!positions_at_first_coverage(inner) || !t.fits(sub, 4)) {
            set.every();
            break;
        }
        // The face's positioning index keeps these subtables' coverages.
        set.add(Coverage{t, sub + t.u16_at(sub + 2)}, false);
    }
    return std::move(set).finish();
}

}  // namespace

LookupGlyphSets LookupGlyphSets::of(std::span<const std::uint8_t> table, Table kind) {
    LookupGlyphSets out;
    LookupSetBudget budget;
    if (kind == Table::Gsub) {
        budget.keep_coverages = true;
        const auto view = GsubView::parse(table);
        if (!view) return out;
        out.sets_.reserve(view->lookup_count());
        for (std::size_t i = 0; i < view->lookup_count(); ++i) out.sets_.push_back(gsub_lookup_set(*view, i, budget));
        return out;
    }
    // Only the contextual subtables' data is kept for positioning.
    budget.keep_coverages = true;
    const ByteReader t(table);
    if (!t.fits(8, 2)) return out;
    const std::size_t lookup_list = t.u16_at(8);
    if (lookup_list == 0 || !t.fits(lookup_list, 2)) return out;
    const std::size_t count = t.u16_at(lookup_list);
    out.sets_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.sets_.push_back(gpos_lookup_set(t, lookup_list, i, budget));
    return out;
}

}  // namespace qv::text::shaping
