#include "text/shaping/gpos_apply.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <map>

#include "text/shaping/byte_reader.hpp"
#include "text/shaping/context_rules.hpp"
#include "text/shaping/compact_index.hpp"
#include "text/shaping/gpos_glyph_index.hpp"
#include "text/shaping/gpos_positioning.hpp"
#include "text/shaping/gpos_validation.hpp"
#include "text/shaping/gsub_apply.hpp"
#include "text/shaping/layout_table.hpp"
#include "text/shaping/opentype_views.hpp"
#include "text/shaping/scratch_vector.hpp"

namespace qv::text::shaping {

namespace {

constexpr std::uint16_t kGposUseMarkFilteringSet = 0x0010;

constexpr int kMaxNestingDepth = 16;

constexpr std::uint16_t kRightToLeft = 0x0001;

constexpr std::uint16_t kGposIgnoreBase = 0x0002;
constexpr std::uint16_t kGposIgnoreLigatures = 0x0004;
constexpr std::uint16_t kGposIgnoreMarks = 0x0008;

// Kept per thread (ScratchVectors): a span's applied marks, ids and
// classes; the mark targets of the lookups that keep them.
struct GposSpanVectors;
struct GposMarkTargets;

// A glyph's GDEF class as the lookup filters ask it: one they do not know
// (past 3) is kept as 0, which they treat alike.
std::uint8_t filter_class(const GdefView* gdef, std::uint16_t id) {
    const std::uint16_t c = gdef ? gdef->glyph_class(id) : 0;
    return static_cast<std::uint8_t>(c <= 3 ? c : 0);
}

// The span's glyph ids and GDEF classes, read once per call: positioning
// never changes a glyph id, so every lookup and every try asks these
// instead of the glyph records and the class table. A class the filters
// do not know (past 3) is kept as 0, which they treat alike. The vectors
// are the call's kept ones.
struct SpanGlyphs {
    std::vector<std::uint16_t>& ids;
    // Read at the first lookup that asks: a class is a read of the face's
    // class array at a scattered glyph id, which many spans never need.
    std::vector<std::uint8_t>& classes;
    mutable bool classes_read = false;
    const GdefView* gdef = nullptr;

    std::uint8_t class_at(std::size_t i) const {
        if (!classes_read) read_classes();
        return classes[i];
    }
    // Out of line: kept inline, it makes every caller of class_at (the
    // filter test of each glyph each pass) a call that saves registers.
    [[gnu::noinline]] void read_classes() const {
        classes.resize(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) classes[i] = filter_class(gdef, ids[i]);
        classes_read = true;
    }

    void read(const std::vector<PositioningGlyph>& buffer, const GdefView* face_gdef) {
        ids.resize(buffer.size());
        for (std::size_t i = 0; i < buffer.size(); ++i) ids[i] = buffer[i].glyph_id;
        gdef = face_gdef;
        classes_read = false;
    }
};

// What a lookup's flags make of each glyph class: kept, passed over, or
// (marks under a filtering set or an attachment class) asked of the glyph.
// The same answers as GlyphFilter::ignored_id, without its class search.
struct ClassSkips {
    enum : std::uint8_t { kKept = 0, kPassed = 1, kAsk = 2 };
    std::array<std::uint8_t, 4> by_class{};
    const GlyphFilter* filter = nullptr;
    bool any = false;  // whether some class is not simply kept

    static ClassSkips of(const GlyphFilter& filter) {
        ClassSkips out;
        out.filter = &filter;
        const std::uint16_t flags = filter.lookup_flags;
        if (!filter.gdef) return out;
        out.by_class[1] = (flags & kGposIgnoreBase) ? kPassed : kKept;
        out.by_class[2] = (flags & kGposIgnoreLigatures) ? kPassed : kKept;
        if (flags & kGposIgnoreMarks) out.by_class[3] = kPassed;
        else if (flags & kGposUseMarkFilteringSet) out.by_class[3] = kAsk;
        else if ((flags >> 8) == 0) out.by_class[3] = kKept;
        else out.by_class[3] = filter.gdef->mark_attach_classes() ? kAsk : kPassed;
        out.any = out.by_class != std::array<std::uint8_t, 4>{};
        return out;
    }
    bool ignored(std::uint16_t id, std::uint8_t glyph_class) const {
        const std::uint8_t v = by_class[glyph_class];
        return v == kAsk ? filter->ignored_id(id) : v != kKept;
    }
};

// The GDEF item variation store: deltas at the default instance are 0, but
// an index must name an existing delta.
struct GdefVariationStore {
    // The GDEF bytes, read when a device first asks: most calls meet no
    // variation device.
    std::optional<std::span<const std::uint8_t>> bytes;

    std::optional<std::size_t> store() const {
        if (!bytes) return std::nullopt;
        const ByteReader r(*bytes);
        if (!r.fits(0, 18) || r.u16_at(0) != 1 || r.u16_at(2) < 3) return std::nullopt;
        const std::uint32_t offset = r.u32_at(14);
        if (offset != 0 && r.fits(offset, 8) && r.u16_at(offset) == 1) return offset;
        return std::nullopt;
    }

    Result<std::int32_t, TextError> delta(std::uint16_t outer, std::uint16_t inner) const {
        const auto missing = unexpected(TextError::malformed("GPOS variation device"));
        const std::optional<std::size_t> store = this->store();
        if (!store) return missing;
        const ByteReader r(*bytes);
        const std::size_t count = r.u16_at(*store + 6);
        if (outer >= count || !r.fits(*store + 8 + std::size_t(outer) * 4, 4)) return missing;
        const std::size_t data = *store + r.u32_at(*store + 8 + std::size_t(outer) * 4);
        if (!r.fits(data, 2) || inner >= r.u16_at(data)) return missing;
        // Faces load at the default instance: every region scalar is 0.
        return 0;
    }
};

// A coverage or class table, read through the face's arrays by glyph id
// when they keep it, else searched.
struct IndexedCoverage {
    Coverage plain{ByteReader{{}}};
    const CoverageIndex* dense = nullptr;
    // The glyph's coverage index, or -1 when it is not covered (a plain
    // integer: an optional made here and tested at once goes through
    // memory in pieces, which stalls the load that reads it back).
    int find(std::uint16_t glyph) const {
        if (dense) return dense->find(glyph);
        const auto index = plain.index(glyph);
        return index ? int{*index} : -1;
    }
};

struct IndexedClasses {
    ClassDef plain{ByteReader{{}}};
    const ClassIndex* dense = nullptr;
    std::uint16_t class_of(std::uint16_t glyph) const { return dense ? dense->class_of(glyph) : plain.class_of(glyph); }
};

struct GposTables {
    ByteReader gpos{{}};
    const GdefView* gdef = nullptr;
    GdefVariationStore variations;
    Tag script = 0;
    const GposGlyphIndex* glyph_index = nullptr;  // the face's arrays of these bytes, when at hand

    IndexedCoverage coverage_at(std::size_t offset) const {
        return {Coverage{gpos, offset}, glyph_index ? glyph_index->coverage(offset) : nullptr};
    }
    IndexedClasses classes_at(std::size_t offset) const {
        return {ClassDef{gpos, offset}, glyph_index ? glyph_index->classes(offset) : nullptr};
    }
};

// A device table's contribution: hinting devices none, variation indices
// their delta.
Result<std::int32_t, TextError> device_delta(const GposTables& t, std::size_t base, std::uint16_t offset) {
    if (offset == 0) return 0;
    const ByteReader& r = t.gpos;
    const std::size_t device = base + offset;
    if (!r.fits(device, 6)) return 0;
    if (r.u16_at(device + 4) != 0x8000) return 0;
    return t.variations.delta(r.u16_at(device), r.u16_at(device + 2));
}

Result<ValueAdjustment, TextError> read_value(const GposTables& t, std::size_t base, std::size_t record,
                                              std::uint16_t format) {
    const ByteReader& r = t.gpos;
    std::int32_t fields[4] = {0, 0, 0, 0};
    std::size_t at = record;
    for (int bit = 0; bit < 4; ++bit) {
        if (format & (1u << bit)) {
            fields[bit] = static_cast<std::int16_t>(r.u16_at(at));
            at += 2;
        }
    }
    for (int bit = 4; bit < 8; ++bit) {
        if (!(format & (1u << bit))) continue;
        auto delta = device_delta(t, base, r.u16_at(at));
        if (!delta) return unexpected(delta.error());
        auto sum = with_delta(fields[bit - 4], *delta);
        if (!sum) return unexpected(sum.error());
        fields[bit - 4] = *sum;
        at += 2;
    }
    return ValueAdjustment{fields[0], fields[1], fields[2], fields[3]};
}

// None when the anchor is absent or does not read.
Result<std::optional<AnchorPoint>, TextError> read_anchor(const GposTables& t, std::size_t base,
                                                          std::uint16_t offset) {
    if (offset == 0) return std::optional<AnchorPoint>{};
    const ByteReader& r = t.gpos;
    const std::size_t anchor = base + offset;
    if (!r.fits(anchor, 6)) return std::optional<AnchorPoint>{};
    const std::uint16_t format = r.u16_at(anchor);
    if (format < 1 || format > 3) return std::optional<AnchorPoint>{};
    AnchorPoint p{static_cast<std::int16_t>(r.u16_at(anchor + 2)), static_cast<std::int16_t>(r.u16_at(anchor + 4))};
    if (format == 3 && r.fits(anchor, 10)) {
        auto dx = device_delta(t, anchor, r.u16_at(anchor + 6));
        if (!dx) return unexpected(dx.error());
        auto dy = device_delta(t, anchor, r.u16_at(anchor + 8));
        if (!dy) return unexpected(dy.error());
        auto x = with_delta(p.x, *dx);
        if (!x) return unexpected(x.error());
        auto y = with_delta(p.y, *dy);
        if (!y) return unexpected(y.error());
        p = {*x, *y};
    }
    return std::optional<AnchorPoint>(p);
}

// A pair subtable's header, read once for a pass over the buffer.
struct PairHeader {
    std::uint16_t format = 0, format1 = 0, format2 = 0;
    std::size_t size1 = 0, size2 = 0;
    IndexedCoverage coverage;
    IndexedClasses class1, class2;  // format 2
    const GposGlyphIndex::PairMatrix* matrix = nullptr;  // format 1, where the face keeps one
};

PairHeader pair_header(const GposTables& t, std::size_t s) {
    const ByteReader& r = t.gpos;
    PairHeader h;
    h.format = r.u16_at(s);
    h.format1 = r.u16_at(s + 4);
    h.format2 = r.u16_at(s + 6);
    h.size1 = value_record_size(h.format1);
    h.size2 = value_record_size(h.format2);
    h.coverage = t.coverage_at(s + r.u16_at(s + 2));
    if (h.format != 1) {
        h.class1 = t.classes_at(s + r.u16_at(s + 8));
        h.class2 = t.classes_at(s + r.u16_at(s + 10));
    } else if (t.glyph_index) {
        h.matrix = t.glyph_index->pair_matrix(s);
    }
    return h;
}

// Where the record of the pair (first, second) lies in the pair subtable
// at s, whose coverage gives the first glyph `index`: 0 for none (no
// record lies at the table's start), with the offset its devices count
// from (the PairSet in format 1, the subtable in format 2).
struct PairRecord {
    std::size_t record = 0;
    std::size_t device_base = 0;
};

[[gnu::always_inline]] inline PairRecord pair_record(const GposTables& t, std::size_t s, const PairHeader& h,
                                                     int index, std::uint16_t first, std::uint16_t second) {
    const ByteReader& r = t.gpos;
    if (h.format == 1) {
        if (index >= r.u16_at(s + 8)) return {};
        const std::uint16_t set_offset = r.u16_at(s + 10 + std::size_t(index) * 2);
        if (set_offset == 0) return {};
        const std::size_t set = s + set_offset;
        const std::size_t stride = 2 + h.size1 + h.size2;
        // The face's matrix holds the record's place: one read.
        if (h.matrix) {
            const std::uint16_t cell = h.matrix->at(std::size_t(index), second);
            if (cell == 0) return {};
            return {set + 2 + std::size_t(cell - 1) * stride + 2, set};
        }
        std::size_t count = r.u16_at(set);
        if (count == 0) return {};
        // The last record whose second glyph is not past this one, found
        // without a branch a step (the records are ordered by it): a
        // search that tests for equality at each step mispredicts about
        // once a step, on glyphs most of which find no record.
        std::size_t at = set + 2;
        while (count > 1) {
            const std::size_t half = count / 2;
            at = r.u16_at(at + half * stride) <= second ? at + half * stride : at;
            count -= half;
        }
        if (r.u16_at(at) != second) return {};
        return {at + 2, set};
    }
    const std::uint16_t c1 = h.class1.class_of(first);
    const std::uint16_t c2 = h.class2.class_of(second);
    const std::uint16_t count1 = r.u16_at(s + 12), count2 = r.u16_at(s + 14);
    if (c1 >= count1 || c2 >= count2) return {};
    return {s + 16 + (std::size_t(c1) * count2 + c2) * (h.size1 + h.size2), s};
}

// The pair adjustment of i and j at the record found, as most fonts write
// it (the first glyph's values only, without devices), where it does not
// overflow: whether it did that. The rest is pair_values_read's.
[[gnu::always_inline]] inline bool kern_in_place(const GposTables& t, const PairHeader& h,
                                                 std::vector<PositioningGlyph>& buffer, std::size_t i,
                                                 std::size_t record) {
    const ByteReader& r = t.gpos;
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // Kerning as most fonts write it: the first glyph's x advance and
    // nothing else, most of the class matrix zero.
    constexpr std::uint16_t kXAdvanceOnly = 0x0004;
    if (h.format2 != 0 || (h.format1 & ~std::uint16_t{0x000F}) != 0) return false;
    PositioningGlyph& g = buffer[i];
    if (h.format1 == kXAdvanceOnly) {
        const auto x = static_cast<std::int16_t>(r.u16_at(record));
        const std::int64_t sum = std::int64_t(g.x_advance) + x;
        if (sum < kMin || sum > kMax) return false;
        g.x_advance = static_cast<std::int32_t>(sum);
        return true;
    }
    // Right-to-left kerning moves the first glyph as well (placement
    // and advance): read in place (the second's record is empty and
    // would add 0).
    std::int32_t fields[4] = {0, 0, 0, 0};
    std::size_t at = record;
    for (int bit = 0; bit < 4; ++bit)
        if (h.format1 & (1u << bit)) {
            fields[bit] = static_cast<std::int16_t>(r.u16_at(at));
            at += 2;
        }
    // All four checked before any is stored, as apply_value does.
    const std::int64_t sums[4] = {std::int64_t(g.x_offset) + fields[0], std::int64_t(g.y_offset) + fields[1],
                                  std::int64_t(g.x_advance) + fields[2], std::int64_t(g.y_advance) + fields[3]};
    bool fits = true;
    for (const std::int64_t sum : sums) fits = fits && sum >= kMin && sum <= kMax;
    if (!fits) return false;
    g.x_offset = static_cast<std::int32_t>(sums[0]);
    g.y_offset = static_cast<std::int32_t>(sums[1]);
    g.x_advance = static_cast<std::int32_t>(sums[2]);
    g.y_advance = static_cast<std::int32_t>(sums[3]);
    return true;
}

// The pair adjustment of i and j at the record found, read in full:
// devices, the second glyph's values, and the overflows refused. The
// records kern_in_place reads come here only when they overflow, which
// this reading refuses as it does.
// (Out of line: most pairs are kerned in place.)
[[gnu::noinline]] Result<void, TextError> pair_values_read(const GposTables& t, const PairHeader& h,
                                                           std::vector<PositioningGlyph>& buffer, std::size_t i,
                                                           std::size_t j, const PairRecord& found) {
    auto first = read_value(t, found.device_base, found.record, h.format1);
    if (!first) return unexpected(first.error());
    auto second = read_value(t, found.device_base, found.record + h.size1, h.format2);
    if (!second) return unexpected(second.error());
    QV_TRY(apply_value(buffer[i], *first));
    QV_TRY(apply_value(buffer[j], *second));
    return {};
}

// The pair adjustment of i and j (the next glyph the lookup keeps after
// i) by the pair subtable at s, i being the glyph of coverage index
// `index`: whether it applied. `ids`: the buffer's glyph ids.
[[gnu::always_inline]] inline Result<bool, TextError> pair_values_of(const GposTables& t, std::size_t s,
                                                                     const PairHeader& h,
                                                                     std::vector<PositioningGlyph>& buffer,
                                                                     const std::uint16_t* ids, int index,
                                                                     std::size_t i, std::size_t j) {
    const PairRecord found = pair_record(t, s, h, index, ids[i], ids[j]);
    if (found.record == 0) return false;
    if (kern_in_place(t, h, buffer, i, found.record)) return true;
    QV_TRY(pair_values_read(t, h, buffer, i, j, found));
    return true;
}

// The same, the coverage index found here.
Result<bool, TextError> pair_values_at(const GposTables& t, std::size_t s, const PairHeader& h,
                                       std::vector<PositioningGlyph>& buffer, const std::uint16_t* ids,
                                       std::size_t i, std::size_t j) {
    const int index = h.coverage.find(ids[i]);
    if (index < 0) return false;
    return pair_values_of(t, s, h, buffer, ids, index, i, j);
}

// A contextual subtable of the lookup being applied, with what the lookup's
// glyph set keeps of it.
struct GposContextSubtable {
    std::size_t offset = 0;
    bool chained = false;
    const CoverageIndex* first_coverage = nullptr;
    const std::array<std::optional<ClassIndex>, 3>* kept_classes = nullptr;
};

// Validates one lookup and lists its subtables (extensions unwrapped).
// Into `out` (cleared first), so that one vector serves every lookup of a span.
Result<void, TextError> read_checked_lookup(const GposTables& t, const LayoutTable& layout, std::uint16_t index,
                                            std::uint16_t& flags, std::optional<std::uint16_t>& mark_set,
                                            bool validated, std::vector<GposSubtable>& out) {
    return read_gpos_lookup(t.gpos, layout, index, t.script, validated, flags, mark_set, out);
}

Result<std::vector<GposSubtable>, TextError> checked_lookup(const GposTables& t, const LayoutTable& layout,
                                                             std::uint16_t index, std::uint16_t& flags,
                                                             std::optional<std::uint16_t>& mark_set,
                                                             bool validated) {
    std::vector<GposSubtable> out;
    QV_TRY(read_checked_lookup(t, layout, index, flags, mark_set, validated, out));
    return out;
}

// The table's common header, read at the first lookup that is not kept
// with the face: a pass over kept lookups only never needs it.
struct LazyLayout {
    std::span<const std::uint8_t> bytes;
    std::optional<LayoutTable> read;

    const LayoutTable* get() {
        if (!read)
            if (auto parsed = LayoutTable::parse(bytes)) read.emplace(std::move(*parsed));
        return read ? &*read : nullptr;
    }
};

struct GposPass;

// A lookup read for nested use by a contextual rule: read and validated
// once per call.
struct NestedLookup {
    std::uint16_t flags = 0;
    std::optional<std::uint16_t> mark_set;
    std::vector<GposSubtable> subtables;
};

struct GposPass {
    const GposTables& t;
    const GlyphFilter& filter;
    std::vector<PositioningGlyph>& buffer;
    std::vector<std::uint8_t>& applied;
    const GlyphSet& can_apply;  // the lookup's first glyphs: others are passed by at once
    LazyLayout* layout = nullptr;
    text::font::FaceMemo* memo = nullptr;
    std::map<std::uint16_t, NestedLookup>* nested = nullptr;
    std::size_t* nested_budget = nullptr;  // nested applications left for the span
    bool right_to_left = false;  // the span's direction
    // The digest of the subtable being applied's first coverage; none:
    // every glyph may start it.
    const GlyphDigest* first_coverage = nullptr;
    const SpanGlyphs* span = nullptr;  // the buffer's ids and classes
    ClassSkips skips = ClassSkips::of(filter);
    // Each glyph's mark attachment target under this lookup's filter (none
    // when passed over or when nothing comes before), found at the lookup's
    // first mark subtable for all of them; where to keep them, if at hand.
    static constexpr std::uint32_t kNoTarget = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t>* mark_targets = nullptr;
    int mark_targets_of = -1;  // 0: the earlier base, 1: the earlier kept glyph; -1: not found yet

    bool ignored(std::size_t i) const { return skips.any && skips.ignored(span->ids[i], span->class_at(i)); }
    // Whether the glyph at i may start the subtable whose first coverage
    // this is: exact from the face's array, else the subtable's digest.
    // Either way a glyph passed by here would find no rule.
    bool may_start(std::size_t i, const IndexedCoverage& first) const {
        return !starts_nothing(i) && (!first.dense || first.dense->find(span->ids[i]) >= 0);
    }
    bool starts_nothing(std::size_t i) const { return first_coverage && !first_coverage->may_hold(span->ids[i]); }
    bool skipped(std::size_t i) const { return applied[i] || !can_apply.contains(span->ids[i]) || ignored(i); }

    bool is_mark(std::size_t i, const IndexedCoverage* mark_coverage) const {
        if (t.gdef && t.gdef->glyph_classes()) return span->class_at(i) == 3;
        return mark_coverage && mark_coverage->find(span->ids[i]) >= 0;
    }

    // Single adjustment at i: whether it applied.
    Result<bool, TextError> single_at(std::size_t s, std::size_t i) {
        return single_at(s, t.coverage_at(s + t.gpos.u16_at(s + 2)), i);
    }
    Result<bool, TextError> single_at(std::size_t s, const IndexedCoverage& coverage, std::size_t i) {
        const ByteReader& r = t.gpos;
        const std::uint16_t format = r.u16_at(s);
        const std::uint16_t value_format = r.u16_at(s + 4);
        const std::size_t size = value_record_size(value_format);
        const int index = coverage.find(span->ids[i]);
        if (index < 0) return false;
        std::size_t record = s + 6;
        if (format == 2) {
            if (index >= r.u16_at(s + 6)) return false;
            record = s + 8 + std::size_t(index) * size;
        }
        auto value = read_value(t, s, record, value_format);
        if (!value) return unexpected(value.error());
        QV_TRY(apply_value(buffer[i], *value));
        return true;
    }

    Result<void, TextError> single(std::size_t s) {
        const IndexedCoverage coverage = t.coverage_at(s + t.gpos.u16_at(s + 2));
        for (std::size_t i = 0, n = buffer.size(); i < n; ++i) {
            if (!may_start(i, coverage) || skipped(i)) continue;
            auto done = single_at(s, coverage, i);
            if (!done) return unexpected(done.error());
            if (*done) applied[i] = 1;
        }
        return {};
    }

    // Pair adjustment of i and the next glyph the filter keeps.
    Result<bool, TextError> pair_at(std::size_t s, std::size_t i) { return pair_at(s, pair_header(t, s), i); }
    Result<bool, TextError> pair_at(std::size_t s, const PairHeader& h, std::size_t i) {
        std::size_t j = i + 1;
        while (j < buffer.size() && ignored(j)) ++j;
        if (j >= buffer.size()) return false;
        return pair_values_at(t, s, h, buffer, span->ids.data(), i, j);
    }

    Result<void, TextError> pair(std::size_t s) {
        const PairHeader header = pair_header(t, s);
        for (std::size_t i = 0, n = buffer.size(); i + 1 < n; ++i) {
            if (!may_start(i, header.coverage) || skipped(i)) continue;
            auto done = pair_at(s, header, i);
            if (!done) return unexpected(done.error());
            if (*done) applied[i] = 1;
        }
        return {};
    }

    // Mark m on target by a mark-to-base (4), mark-to-ligature (5) or
    // mark-to-mark (6) subtable: whether it attached.
    struct MarkCoverages {
        IndexedCoverage mark, target;
    };
    MarkCoverages mark_coverages(std::size_t s) const {
        return {t.coverage_at(s + t.gpos.u16_at(s + 2)), t.coverage_at(s + t.gpos.u16_at(s + 4))};
    }
    Result<bool, TextError> mark_on(std::size_t s, std::uint16_t type, const MarkCoverages& coverages, std::size_t m,
                                    std::size_t target) {
        const ByteReader& r = t.gpos;
        const IndexedCoverage& mark_coverage = coverages.mark;
        const IndexedCoverage& target_coverage = coverages.target;
        const std::size_t class_count = r.u16_at(s + 6);
        const std::size_t mark_array = s + r.u16_at(s + 8);
        const std::size_t target_array = s + r.u16_at(s + 10);
        const int mark_index = mark_coverage.find(span->ids[m]);
        if (mark_index < 0) return false;
        const int target_index = target_coverage.find(span->ids[target]);
        if (target_index < 0) return false;
        if (mark_index >= r.u16_at(mark_array)) return false;
        const std::size_t mark_record = mark_array + 2 + std::size_t(mark_index) * 4;
        const std::size_t mark_class = r.u16_at(mark_record);
        const std::uint16_t mark_anchor_offset = r.u16_at(mark_record + 2);
        std::uint16_t target_anchor_offset = 0;
        std::size_t target_base = target_array;
        std::optional<std::uint16_t> component;
        if (type == 5) {
            if (target_index >= r.u16_at(target_array)) return false;
            const std::size_t attach_at = target_array + r.u16_at(target_array + 2 + std::size_t(target_index) * 2);
            const std::size_t components = r.u16_at(attach_at);
            std::size_t c = 0;
            if (buffer[m].ligature_component) {
                c = *buffer[m].ligature_component;
            } else {
                // The component written last before the mark: a mark after
                // the second of three ligated letters sits on the second.
                // A mark after all of them sits on the last component, also
                // of a ligature glyph the text named by one character (as
                // Yiddish double yod), which has no components of its own.
                const auto& sources = buffer[target].source_clusters;
                const auto before = static_cast<std::size_t>(std::count_if(
                    sources.begin(), sources.end(), [&](std::uint32_t at) { return at <= buffer[m].cluster; }));
                c = before == sources.size() && components > 0 ? components - 1 : before == 0 ? 0 : before - 1;
            }
            c = components == 0 ? 0 : std::min(c, components - 1);
            if (components == 0 || mark_class >= class_count) return false;
            target_anchor_offset = r.u16_at(attach_at + 2 + (c * class_count + mark_class) * 2);
            target_base = attach_at;
            component = static_cast<std::uint16_t>(c);
        } else {
            const std::size_t rows = r.u16_at(target_array);
            const std::size_t position = mark_class + std::size_t(target_index) * class_count;
            if (mark_class >= class_count || position >= rows * class_count) return false;
            target_anchor_offset = r.u16_at(target_array + 2 + position * 2);
        }
        auto target_anchor = read_anchor(t, target_base, target_anchor_offset);
        if (!target_anchor) return unexpected(target_anchor.error());
        auto mark_anchor = read_anchor(t, mark_array, mark_anchor_offset);
        if (!mark_anchor) return unexpected(mark_anchor.error());
        if (!*target_anchor || !*mark_anchor) return false;
        QV_TRY(attach(buffer, m, target, **mark_anchor, **target_anchor, component));
        return true;
    }

    // A mark sits on the nearest earlier glyph the lookup does not pass
    // over; for a base or a ligature, marks are passed over as well, so a
    // stack of marks all finds its base. Both are tracked on the way, which
    // keeps the pass linear however many marks follow one base.
    Result<void, TextError> marks(std::size_t s, std::uint16_t type) {
        const MarkCoverages coverages = mark_coverages(s);
        const IndexedCoverage& mark_coverage = coverages.mark;
        // With GDEF glyph classes a glyph's target depends on the lookup
        // only, not on the subtable's coverages: a lookup of many mark
        // subtables walks the glyphs for targets once.
        if (mark_targets && t.gdef && t.gdef->glyph_classes() && buffer.size() < kNoTarget) {
            const int of = type == 6 ? 1 : 0;
            if (mark_targets_of != of) find_mark_targets(of);
            for (std::size_t m = 0, n = buffer.size(); m < n; ++m) {
                const std::uint32_t target = (*mark_targets)[m];
                if (target == kNoTarget || !may_start(m, mark_coverage) || applied[m] ||
                    !can_apply.contains(span->ids[m]))
                    continue;
                auto done = mark_on(s, type, coverages, m, target);
                if (!done) return unexpected(done.error());
                if (*done) applied[m] = 1;
            }
            return {};
        }
        std::optional<std::size_t> last_kept, last_base;
        for (std::size_t m = 0, n = buffer.size(); m < n; ++m) {
            const std::optional<std::size_t> previous = type == 6 ? last_kept : last_base;
            const bool passed_over = ignored(m);
            if (!passed_over) {
                last_kept = m;
                if (!is_mark(m, &mark_coverage)) last_base = m;
            }
            if (!previous || passed_over || !may_start(m, mark_coverage) || applied[m] ||
                !can_apply.contains(span->ids[m]))
                continue;
            auto done = mark_on(s, type, coverages, m, *previous);
            if (!done) return unexpected(done.error());
            if (*done) applied[m] = 1;
        }
        return {};
    }

    // The walk of `marks` (GDEF classes telling the marks), its targets
    // kept: `of` 1 for mark-to-mark, 0 for mark-to-base and -ligature.
    void find_mark_targets(int of) {
        mark_targets->clear();
        std::uint32_t last_kept = kNoTarget, last_base = kNoTarget;
        for (std::size_t m = 0, n = buffer.size(); m < n; ++m) {
            const std::uint32_t previous = of == 1 ? last_kept : last_base;
            const bool passed_over = ignored(m);
            if (!passed_over) {
                last_kept = static_cast<std::uint32_t>(m);
                if (span->class_at(m) != 3) last_base = static_cast<std::uint32_t>(m);
            }
            mark_targets->push_back(passed_over ? kNoTarget : previous);
        }
        mark_targets_of = of;
    }

    // The same at one mark, its target found by walking back (a nested
    // lookup applies at a single position).
    Result<bool, TextError> mark_at(std::size_t s, std::uint16_t type, std::size_t m) {
        const MarkCoverages coverages = mark_coverages(s);
        for (std::size_t j = m; j-- > 0;) {
            if (ignored(j) || (type != 6 && is_mark(j, &coverages.mark))) continue;
            return mark_on(s, type, coverages, m, j);
        }
        return false;
    }

    // Cursive attachment of i and the next glyph the filter keeps: the exit
    // point of i meets the entry point of the next glyph. Along the line,
    // the glyph drawn first ends at its exit (left to right) or entry
    // (right to left) point and the other starts there; across it, the
    // glyph that stays on the baseline is the first of the joined ones, or
    // the last under the lookup's right-to-left flag, and the other keeps
    // its height relative to it until every lookup has run.
    Result<bool, TextError> cursive_at(std::size_t s, std::size_t i) {
        const ByteReader& r = t.gpos;
        const IndexedCoverage coverage = t.coverage_at(s + r.u16_at(s + 2));
        const std::size_t count = r.u16_at(s + 4);
        std::size_t j = i + 1;
        while (j < buffer.size() && ignored(j)) ++j;
        if (j >= buffer.size()) return false;
        const int exit_index = coverage.find(span->ids[i]);
        if (exit_index < 0 || std::size_t(exit_index) >= count) return false;
        const int entry_index = coverage.find(span->ids[j]);
        if (entry_index < 0 || std::size_t(entry_index) >= count) return false;
        auto exit = read_anchor(t, s, r.u16_at(s + 6 + std::size_t(exit_index) * 4 + 2));
        if (!exit) return unexpected(exit.error());
        auto entry = read_anchor(t, s, r.u16_at(s + 6 + std::size_t(entry_index) * 4));
        if (!entry) return unexpected(entry.error());
        if (!*exit || !*entry) return false;
        PositioningGlyph& a = buffer[i];
        PositioningGlyph& b = buffer[j];
        const auto sum = [](std::int64_t x, std::int64_t y) { return checked_i32(x + y); };
        if (!right_to_left) {
            auto advance = sum((*exit)->x, a.x_offset);
            if (!advance) return unexpected(advance.error());
            auto d = sum((*entry)->x, b.x_offset);
            if (!d) return unexpected(d.error());
            auto b_advance = sum(b.x_advance, -std::int64_t(*d));
            if (!b_advance) return unexpected(b_advance.error());
            a.x_advance = *advance;
            b.x_advance = *b_advance;
            b.x_offset = -(*entry)->x;  // the offset less d
        } else {
            auto advance = sum((*entry)->x, b.x_offset);
            if (!advance) return unexpected(advance.error());
            auto d = sum((*exit)->x, a.x_offset);
            if (!d) return unexpected(d.error());
            auto a_advance = sum(a.x_advance, -std::int64_t(*d));
            if (!a_advance) return unexpected(a_advance.error());
            b.x_advance = *advance;
            a.x_advance = *a_advance;
            a.x_offset = -(*exit)->x;
        }
        const bool last_on_baseline = (filter.lookup_flags & kRightToLeft) != 0;
        const std::size_t child = last_on_baseline ? i : j, parent = last_on_baseline ? j : i;
        auto height = checked_i32(last_on_baseline ? std::int64_t((*entry)->y) - (*exit)->y
                                                   : std::int64_t((*exit)->y) - (*entry)->y);
        if (!height) return unexpected(height.error());
        // A join the other way round between the same two glyphs is undone:
        // each keeps its height from one of them only.
        if (buffer[parent].cursive_parent == child) {
            buffer[parent].cursive_parent.reset();
            buffer[parent].y_offset = 0;
        }
        buffer[child].cursive_parent = parent;
        buffer[child].y_offset = *height;
        return true;
    }

    Result<void, TextError> cursive(std::size_t s) {
        for (std::size_t i = 0; i + 1 < buffer.size(); ++i) {
            if (starts_nothing(i) || skipped(i)) continue;
            auto done = cursive_at(s, i);
            if (!done) return unexpected(done.error());
            if (*done) applied[i] = 1;
        }
        return {};
    }

    // A context (7) or chained context (8) rule starting at i: the position
    // after its input when one applied.
    // `first_coverage` and `kept_classes`: the subtable's data kept by glyph
    // id, where it was; null: searched.
    Result<std::optional<std::size_t>, TextError> context_at(
        std::size_t s, bool chained, std::size_t i, int depth, const CoverageIndex* first_coverage = nullptr,
        const std::array<std::optional<ClassIndex>, 3>* kept_classes = nullptr);

    Result<void, TextError> contexts(std::span<const GposContextSubtable> subtables) {
        for (std::size_t i = 0; i < buffer.size();) {
            std::optional<std::size_t> end;
            if (!skipped(i)) {
                for (const GposContextSubtable& sub : subtables) {
                    // A glyph the subtable's kept first coverage does not
                    // list starts none of its rules: no call to find that out.
                    if (sub.first_coverage && sub.first_coverage->find(span->ids[i]) < 0) continue;
                    auto done = context_at(sub.offset, sub.chained, i, 0, sub.first_coverage, sub.kept_classes);
                    if (!done) return unexpected(done.error());
                    if ((end = *done)) break;
                }
            }
            i = end ? std::max(*end, i + 1) : i + 1;
        }
        return {};
    }

    // A nested lookup at one position: whether one of its subtables applied.
    Result<bool, TextError> nested_at(std::uint16_t index, std::size_t i, int depth);
};


Result<std::optional<std::size_t>, TextError> GposPass::context_at(
    std::size_t s, bool chained, std::size_t i, int depth, const CoverageIndex* first_coverage,
    const std::array<std::optional<ClassIndex>, 3>* kept_classes) {
    const ByteReader& r = t.gpos;
    const std::optional<std::size_t> none;
    if (i >= buffer.size()) return none;
    // Rules are read one at a time: the first that matches ends the search.
    const ContextRules candidates = context_rule_set(r, s, chained, span->ids[i], first_coverage, kept_classes);
    auto previous = [&](std::size_t j) -> std::optional<std::size_t> {
        while (j-- > 0)
            if (!ignored(j)) return j;
        return std::nullopt;
    };
    auto next = [&](std::size_t j) -> std::optional<std::size_t> {
        for (++j; j < buffer.size(); ++j)
            if (!ignored(j)) return j;
        return std::nullopt;
    };
    for (std::size_t n = 0; n < candidates.count(); ++n) {
        const auto candidate = candidates.rule(r, n);
        if (!candidate) continue;
        const ContextRule& rule = *candidate;
        bool ok = true;
        std::size_t j = i;
        for (const std::uint16_t element : rule.backtrack) {
            const auto at = previous(j);
            if (!at || !candidates.matches(r, 0, element, span->ids[*at])) { ok = false; break; }
            j = *at;
        }
        if (!ok) continue;
        SmallVector<std::size_t, 8> input{i};
        for (const std::uint16_t element : rule.input) {
            const auto at = next(input.back());
            if (!at || !candidates.matches(r, 1, element, span->ids[*at])) { ok = false; break; }
            input.push_back(*at);
        }
        if (!ok) continue;
        j = input.back();
        for (const std::uint16_t element : rule.lookahead) {
            const auto at = next(j);
            if (!at || !candidates.matches(r, 2, element, span->ids[*at])) { ok = false; break; }
            j = *at;
        }
        if (!ok) continue;
        // Positioning keeps the glyphs, so the input positions stay valid
        // through every record.
        for (const auto& [sequence_index, lookup_index] : rule.records) {
            if (sequence_index >= input.size())
                return unexpected(TextError::malformed("GPOS contextual sequence index"));
            auto done = nested_at(lookup_index, input[sequence_index], depth + 1);
            if (!done) return unexpected(done.error());
        }
        return std::optional<std::size_t>{input.back() + 1};
    }
    return none;
}

Result<bool, TextError> GposPass::nested_at(std::uint16_t index, std::size_t i, int depth) {
    if (depth >= kMaxNestingDepth) return unexpected(TextError::malformed("GPOS recursion"));
    if (!layout || !nested || !nested_budget) return unexpected(TextError::malformed("GPOS contextual lookup"));
    if (*nested_budget == 0) return unexpected(TextError::malformed("GPOS work limit"));
    --*nested_budget;
    constexpr std::uint32_t kGpos = make_tag("GPOS");
    std::uint16_t flags = 0;
    std::optional<std::uint16_t> mark_set;
    std::span<const GposSubtable> listed;
    // A lookup validated before reads from the face's kept records; any
    // other is read and validated once per call.
    const bool kept_valid = memo && t.glyph_index && memo->lookup_validated(kGpos, index);
    if (const auto kept = kept_valid ? t.glyph_index->lookup(index) : std::nullopt) {
        flags = kept->flags;
        mark_set = kept->mark_set;
        listed = kept->subtables;
    } else {
        auto found = nested->find(index);
        if (found == nested->end()) {
            NestedLookup read;
            const bool validated = memo && memo->lookup_validated(kGpos, index);
            const LayoutTable* header = layout->get();
            if (!header) return unexpected(TextError::malformed("GPOS"));
            auto subtables = checked_lookup(t, *header, index, read.flags, read.mark_set, validated);
            if (!subtables) return unexpected(subtables.error());
            if (memo && !validated) memo->set_lookup_validated(kGpos, index);
            read.subtables = std::move(*subtables);
            found = nested->emplace(index, std::move(read)).first;  // map nodes stay put
        }
        flags = found->second.flags;
        mark_set = found->second.mark_set;
        listed = found->second.subtables;
    }
    const GlyphFilter inner_filter{t.gdef, flags, mark_set};
    static const GlyphSet every = GlyphSet::every_glyph();
    GposPass inner{t, inner_filter, buffer, applied, every, layout, memo, nested, nested_budget, right_to_left};
    inner.span = span;
    if (i >= buffer.size() || inner.ignored(i)) return false;
    for (const GposSubtable& sub : listed) {
        Result<bool, TextError> done = false;
        switch (sub.type) {
            case 1: done = inner.single_at(sub.offset, i); break;
            case 2: done = inner.pair_at(sub.offset, i); break;
            case 3: done = inner.cursive_at(sub.offset, i); break;
            case 7:
            case 8: {
                auto end = inner.context_at(sub.offset, sub.type == 8, i, depth);
                if (!end) return unexpected(end.error());
                done = end->has_value();
                break;
            }
            default: done = inner.mark_at(sub.offset, sub.type, i); break;
        }
        if (!done) return unexpected(done.error());
        if (*done) return true;
    }
    return false;
}

// What a pass reads: GPOS bytes, the GDEF view, its bytes, the face's arrays.
GposTables tables_of(std::span<const std::uint8_t> gpos, const GdefView* gdef,
                     std::optional<std::span<const std::uint8_t>> gdef_bytes, Tag script,
                     const GposGlyphIndex* glyph_index) {
    GposTables t;
    t.gpos = ByteReader(gpos);
    t.gdef = gdef;
    t.variations.bytes = gdef_bytes;
    t.script = script;
    t.glyph_index = glyph_index;
    return t;
}

// A span every lookup of which that reaches it adjusts pairs, read from
// the face's kept records, with no glyph the filters must ask of a mark
// filtering set or attachment class: words, labels and most paragraphs
// without marks. Kerned here, in the order and by the reading of the
// general pass, without its per-lookup vectors, its pass set up per
// lookup and its closing walks (pairs join and attach nothing). None when
// the span is not one of these; the buffer is then untouched.
// A span of up to kLeanShortGlyphs keeps its ids and classes on the stack;
// a longer one in the thread's kept vectors.
constexpr std::size_t kLeanShortGlyphs = 32;
constexpr std::size_t kLeanLookups = 8;

struct LeanSpanVectors;

std::optional<Result<void, TextError>> lean_pairs(const GposTables& t, std::vector<PositioningGlyph>& buffer,
                                                  std::span<const std::uint16_t> lookups,
                                                  const text::font::FaceMemo& memo,
                                                  const LookupGlyphSets& glyph_sets) {
    constexpr std::uint32_t kGpos = make_tag("GPOS");
    const std::size_t n = buffer.size();
    if (!t.glyph_index) return std::nullopt;
    // (Written before read, left unfilled: clearing them up front cost a
    // short span more than its kerning.)
    std::uint16_t short_ids[kLeanShortGlyphs];
    std::uint8_t short_classes[kLeanShortGlyphs];
    std::uint64_t short_applied = 0;
    std::uint16_t* ids = short_ids;
    std::uint8_t* classes = short_classes;
    std::uint64_t* applied_words = &short_applied;
    std::optional<ScratchVectors<LeanSpanVectors, std::uint16_t, std::uint8_t, std::uint64_t>> kept_vectors;
    if (n > kLeanShortGlyphs) {
        kept_vectors.emplace();
        kept_vectors->get<0>().resize(n);
        kept_vectors->get<1>().resize(n);
        kept_vectors->get<2>().resize((n + 63) / 64);
        ids = kept_vectors->get<0>().data();
        classes = kept_vectors->get<1>().data();
        applied_words = kept_vectors->get<2>().data();
    }
    GlyphDigest held;
    for (std::size_t i = 0; i < n; ++i) {
        const PositioningGlyph& g = buffer[i];
        // Joins and attachments the buffer came with are the closing walks'.
        if (g.cursive_parent || g.offset_from_target) return std::nullopt;
        ids[i] = g.glyph_id;
        held.add(g.glyph_id);
    }
    struct Reached {
        const GlyphSet* can_apply;
        std::array<std::uint8_t, 4> by_class;  // ClassSkips' answers, none of them "ask"
        bool skips;
        const GposSubtable* subtables;  // (not a span, which would clear itself)
        std::size_t subtable_count;
    };
    Reached reached[kLeanLookups];
    std::size_t count = 0;
    bool classes_needed = false;
    for (const std::uint16_t index : lookups) {
        // A lookup not validated yet is read and checked by the general pass.
        if (!memo.lookup_validated(kGpos, index)) return std::nullopt;
        const GlyphSet& can_apply = glyph_sets.of_lookup(index);
        if (!can_apply.every() && !held.may_share_with(can_apply.digest())) continue;
        if (std::none_of(ids, ids + n, [&](std::uint16_t id) { return can_apply.contains(id); }))
            continue;
        const auto kept = t.glyph_index->lookup(index);
        if (!kept || count == kLeanLookups) return std::nullopt;
        for (const GposSubtable& sub : kept->subtables)
            if (sub.type != 2) return std::nullopt;
        const GlyphFilter filter{t.gdef, kept->flags, kept->mark_set};
        const ClassSkips skips = ClassSkips::of(filter);
        for (const std::uint8_t v : skips.by_class)
            if (v == ClassSkips::kAsk) return std::nullopt;
        classes_needed |= skips.any;
        reached[count++] = {&can_apply, skips.by_class, skips.any, kept->subtables.data(), kept->subtables.size()};
    }
    // Read where a lookup passes some class over, with the classes the span
    // holds: a lookup that passes over none of them passes no glyph over
    // (marks, most often, where a span has none).
    unsigned classes_held = 0;
    if (classes_needed)
        for (std::size_t i = 0; i < n; ++i) {
            classes[i] = filter_class(t.gdef, ids[i]);
            classes_held |= 1u << classes[i];
        }
    for (std::size_t l = 0; l < count; ++l) {
        const Reached& lookup = reached[l];
        unsigned classes_passed = 0;
        for (unsigned c = 0; c < 4; ++c)
            if (lookup.by_class[c] != ClassSkips::kKept) classes_passed |= 1u << c;
        const bool skips = lookup.skips && (classes_held & classes_passed) != 0;
        const auto passed = [&](std::size_t i) { return skips && lookup.by_class[classes[i]] != ClassSkips::kKept; };
        // Bit i: the lookup applied at glyph i, which its later subtables
        // then pass by; a lookup of one subtable never asks.
        const bool track = lookup.subtable_count > 1;
        if (track) std::fill(applied_words, applied_words + (n + 63) / 64, std::uint64_t{0});
        const auto applied = [&](std::size_t i) { return ((applied_words[i >> 6] >> (i & 63)) & 1u) != 0; };
        for (std::size_t k = 0; k < lookup.subtable_count; ++k) {
            // A subtable starts only at a glyph of its first coverage.
            const GlyphDigest& first = lookup.can_apply->subtable_digest(k);
            if (!held.may_share_with(first)) continue;
            const std::size_t s = lookup.subtables[k].offset;
            const PairHeader h = pair_header(t, s);
            for (std::size_t i = 0; i + 1 < n; ++i) {
                const std::uint16_t id = ids[i];
                // (The face's array answers exactly, and in fewer steps
                // than the digest that would pass most glyphs by first.)
                if (!h.coverage.dense && !first.may_hold(id)) continue;
                const int index = h.coverage.find(id);
                if (index < 0) continue;
                if ((track && applied(i)) || !lookup.can_apply->contains(id) || passed(i)) continue;
                std::size_t j = i + 1;
                while (j < n && passed(j)) ++j;
                if (j >= n) continue;
                auto done = pair_values_of(t, s, h, buffer, ids, index, i, j);
                if (!done) return Result<void, TextError>(unexpected(done.error()));
                if (*done && track) applied_words[i >> 6] |= std::uint64_t{1} << (i & 63);
            }
        }
    }
    return Result<void, TextError>{};
}

// Every lookup in turn over the span, then the joins and attachments they
// made resolved. Out of line: its vectors and passes make a frame the short
// kerned spans, which never come here, would pay to set up.
[[gnu::noinline]] Result<void, TextError> apply_lookups(LazyLayout& layout,
                                                        std::optional<std::span<const std::uint8_t>> gdef_bytes,
                                                        std::vector<PositioningGlyph>& buffer,
                                                        std::span<const std::uint16_t> lookups, Tag script,
                                                        text::font::FaceMemo* memo,
                                                        const LookupGlyphSets* glyph_sets, bool right_to_left,
                                                        const GdefView* kept_gdef,
                                                        const GposGlyphIndex* glyph_index) {
    constexpr std::uint32_t kGpos = make_tag("GPOS");
    const auto gdef = gdef_bytes && !kept_gdef ? GdefView::parse(*gdef_bytes) : std::nullopt;
    const GposTables t = tables_of(layout.bytes, kept_gdef ? kept_gdef : gdef ? &*gdef : nullptr, gdef_bytes, script,
                                   glyph_index);
    // (The marks applied, the span's ids and classes, and the contextual
    // subtables of the lookup at hand, in one of the thread's slots, so
    // that contextual kerning, as Arabic fonts have it, allocates nothing a
    // call.)
    ScratchVectors<GposSpanVectors, std::uint8_t, std::uint16_t, std::uint8_t, GposContextSubtable> kept;
    std::vector<std::uint8_t>& applied = kept.get<0>();
    std::map<std::uint16_t, NestedLookup> nested;
    // Nested applications of contextual rules, bounded like substitution's.
    std::size_t nested_budget = 1024 * buffer.size() + 4096;
    // Positioning never changes a glyph id: one digest and one list of ids
    // and classes serve every lookup.
    SpanGlyphs span{kept.get<1>(), kept.get<2>()};
    span.read(buffer, t.gdef);
    GlyphDigest held;
    for (const std::uint16_t id : span.ids) held.add(id);
    std::vector<GposSubtable> subtables;
    std::vector<GposContextSubtable>& contexts = kept.get<3>();
    // (Per thread, taken at the first lookup that keeps targets.)
    std::optional<ScratchVector<std::uint32_t, GposMarkTargets>> kept_targets;
    for (const std::uint16_t index : lookups) {
        std::uint16_t flags = 0;
        std::optional<std::uint16_t> mark_set;
        const bool validated = memo && memo->lookup_validated(kGpos, index);
        // A lookup that read well once reads well again, so one that cannot
        // apply to any glyph here is passed by without reading it.
        if (validated && glyph_sets) {
            const GlyphSet& can_apply = glyph_sets->of_lookup(index);
            if (!can_apply.every() && !held.may_share_with(can_apply.digest())) continue;
            if (std::none_of(span.ids.begin(), span.ids.end(),
                             [&](std::uint16_t id) { return can_apply.contains(id); }))
                continue;
        }
        // A lookup validated before reads from the face's kept records.
        std::span<const GposSubtable> listed;
        if (const auto kept = validated && glyph_index ? glyph_index->lookup(index) : std::nullopt) {
            flags = kept->flags;
            mark_set = kept->mark_set;
            listed = kept->subtables;
        } else {
            const LayoutTable* header = layout.get();
            if (!header) return unexpected(TextError::malformed("GPOS"));
            QV_TRY(read_checked_lookup(t, *header, index, flags, mark_set, validated, subtables));
            listed = subtables;
        }
        if (memo && !validated) memo->set_lookup_validated(kGpos, index);
        const GlyphFilter filter{t.gdef, flags, mark_set};
        applied.assign(buffer.size(), 0);
        static const GlyphSet every = GlyphSet::every_glyph();
        GposPass pass{t, filter, buffer, applied, glyph_sets ? glyph_sets->of_lookup(index) : every,
                      &layout, memo, &nested, &nested_budget, right_to_left};
        pass.span = &span;
        contexts.clear();
        const GlyphSet* lookup_set = glyph_sets ? &glyph_sets->of_lookup(index) : nullptr;
        // Targets are kept for a lookup of which more than one mark
        // subtable may start here; one alone walks for them as it goes.
        if (listed.size() > 1 && listed[0].type >= 4 && listed[0].type <= 6) {
            std::size_t starting = 0;
            for (std::size_t k = 0; k < listed.size() && starting < 2; ++k)
                if (!lookup_set || held.may_share_with(lookup_set->subtable_digest(k))) ++starting;
            if (starting > 1) {
                if (!kept_targets) kept_targets.emplace();
                pass.mark_targets = &**kept_targets;
            }
        }
        for (std::size_t k = 0; k < listed.size(); ++k) {
            const GposSubtable& s = listed[k];
            // A subtable starts only at a glyph of its first coverage: none
            // in the buffer, nothing to do.
            if (lookup_set && !held.may_share_with(lookup_set->subtable_digest(k))) continue;
            pass.first_coverage = lookup_set ? &lookup_set->subtable_digest(k) : nullptr;
            switch (s.type) {
                case 1: QV_TRY(pass.single(s.offset)); break;
                case 2: QV_TRY(pass.pair(s.offset)); break;
                case 3: QV_TRY(pass.cursive(s.offset)); break;
                case 7:
                case 8:
                    contexts.push_back({s.offset, s.type == 8, lookup_set ? lookup_set->subtable_coverage(k) : nullptr,
                                        lookup_set ? lookup_set->subtable_classes(k) : nullptr});
                    break;
                default: QV_TRY(pass.marks(s.offset, s.type)); break;
            }
        }
        // Contextual subtables are tried in order at each glyph.
        pass.first_coverage = nullptr;
        if (!contexts.empty()) QV_TRY(pass.contexts(contexts));
    }
    QV_TRY(resolve_cursive_heights(buffer));
    return resolve_attachments(buffer, right_to_left);
}

}  // namespace

Result<void, TextError> apply_gpos_tables(std::optional<std::span<const std::uint8_t>> gpos,
                                          std::optional<std::span<const std::uint8_t>> gdef_bytes,
                                          std::vector<PositioningGlyph>& buffer,
                                          std::span<const std::uint16_t> lookups, Tag script,
                                          text::font::FaceMemo* memo, const LookupGlyphSets* glyph_sets,
                                          bool right_to_left, const GdefView* kept_gdef,
                                          const GposGlyphIndex* glyph_index) {
    if (!gpos) return unexpected(TextError::malformed("GPOS"));
    // Attachments and cursive joins keep their glyph indices in four bytes.
    if (buffer.size() > CompactIndex::kMax) return unexpected(TextError::malformed("run length"));
    // The face's index read this header already: a call that needs only its
    // kept lookups reads it no more.
    LazyLayout layout{*gpos, std::nullopt};
    if (!(glyph_index && glyph_index->header_read()) && !layout.get())
        return unexpected(TextError::malformed("GPOS"));
    if (lookups.empty()) return {};
    // A GDEF the face does not keep is read by the general pass.
    if (memo && glyph_sets && glyph_index && (kept_gdef || !gdef_bytes)) {
        const GposTables t = tables_of(*gpos, kept_gdef, gdef_bytes, script, glyph_index);
        if (auto done = lean_pairs(t, buffer, lookups, *memo, *glyph_sets)) return std::move(*done);
    }
    return apply_lookups(layout, gdef_bytes, buffer, lookups, script, memo, glyph_sets, right_to_left, kept_gdef,
                         glyph_index);
}

Result<void, TextError> apply_gpos(const text::font::ParsedFace& face, std::vector<PositioningGlyph>& buffer,
                                   std::span<const std::uint16_t> lookups, Tag script,
                                   const LookupGlyphSets* glyph_sets, bool right_to_left,
                                   const GdefView* kept_gdef, const GposGlyphIndex* glyph_index) {
    const std::vector<std::uint8_t>* const gpos = face.held_table(make_tag("GPOS"));
    const std::vector<std::uint8_t>* const gdef = face.held_table(make_tag("GDEF"));
    std::optional<std::span<const std::uint8_t>> gpos_span, gdef_span;
    if (gpos) gpos_span = std::span<const std::uint8_t>(*gpos);
    if (gdef) gdef_span = std::span<const std::uint8_t>(*gdef);
    return apply_gpos_tables(gpos_span, gdef_span, buffer, lookups, script, face.memo(), glyph_sets, right_to_left,
                             kept_gdef, glyph_index);
}

}  // namespace qv::text::shaping
