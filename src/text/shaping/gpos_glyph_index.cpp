/*
 * Reads lookups from raw GPOS bytes and builds, in one pass per face, the arrays that later answer
 * by table offset. The build collects offsets of coverages, class tables and pair subtables from
 * each lookup it can read, then turns them into arrays in that order, under one shared count of
 * entries read and one shared byte total. Lookup records come last, under a cap of their own. What
 * cannot be read or does not fit is passed over, so a null or empty answer means that the caller
 * must go to the table itself.
 */
#include "text/shaping/gpos_glyph_index.hpp"

#include <algorithm>

#include "text/shaping/gpos_validation.hpp"
#include "text/shaping/layout_table.hpp"

namespace qv::text::shaping {

// Each header is bounds-checked before it is read, and the first failure returns at once. On an
// error `out`, `flags` and `mark_set` may already hold part of the lookup, so they are to be used
// only after success.
Result<void, TextError> read_gpos_lookup(const ByteReader& r, const LayoutTable& layout, std::uint16_t index,
                                         Tag script, bool validated, std::uint16_t& flags,
                                         std::optional<std::uint16_t>& mark_set, std::vector<GposSubtable>& out) {
    constexpr std::uint16_t kUseMarkFilteringSet = 0x0010;
    // Type 9 is left out because it only wraps another type. The same test on the wrapped type
    // therefore also refuses an extension inside an extension.
    const auto positioning = [](std::uint16_t type) { return type >= 1 && type <= 8; };
    out.clear();
    if (index >= layout.lookup_count()) return unexpected(TextError::malformed("GPOS LookupList"));
    const std::size_t entry = layout.lookup_list() + 2 + std::size_t(index) * 2;
    QV_TRY(r.need(entry, 2));
    if (r.u16_at(entry) == 0) return unexpected(TextError::malformed("GPOS LookupList"));
    const std::size_t lookup = layout.lookup_list() + r.u16_at(entry);
    QV_TRY(r.need(lookup, 6));
    const std::uint16_t type = r.u16_at(lookup);
    flags = r.u16_at(lookup + 2);
    const std::size_t count = r.u16_at(lookup + 4);
    QV_TRY(r.need(lookup + 6, count * 2));
    mark_set.reset();
    if (flags & kUseMarkFilteringSet) {
        // The set's index follows the subtable offsets, so its place depends on their count: with
        // 3 subtables it is at lookup + 12.
        QV_TRY(r.need(lookup + 6 + count * 2, 2));
        mark_set = r.u16_at(lookup + 6 + count * 2);
    }
    if (!positioning(type) && type != 9) return unexpected(TextError::unsupported_lookup("GPOS", type, script));
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t subtable = lookup + r.u16_at(lookup + 6 + k * 2);
        std::uint16_t inner = type;
        if (type == 9) {
            QV_TRY(r.need(subtable, 8));
            if (r.u16_at(subtable) != 1) return unexpected(TextError::malformed("GPOS extension"));
            inner = r.u16_at(subtable + 2);
            if (!positioning(inner)) return unexpected(TextError::unsupported_lookup("GPOS", inner, script));
            // This 32-bit offset counts from the extension subtable, not from the lookup as the
            // 16-bit offsets in the list do.
            const std::size_t target = subtable + r.u32_at(subtable + 4);
            // The size is tested first so that the subtraction cannot wrap. In a table of 100
            // bytes, 98 is the last target accepted.
            if (r.size() < 2 || target > r.size() - 2) return unexpected(TextError::out_of_bounds(target, 2));
            subtable = target;
        }
        if (!validated) QV_TRY(validate_subtable(r.bytes().data(), r.size(), inner, subtable));
        out.push_back({inner, subtable});
    }
    // Each pass of the loop either adds a subtable or returns, so this is reached only by a lookup
    // that lists none. A successful read thus has at least one subtable, which lets the index use
    // a count of 0 for "not kept".
    if (out.empty()) return unexpected(TextError::unsupported_lookup("GPOS", 0, script));
    return {};
}

// The cap in bytes becomes a cap in 16-bit array entries, rounded down: 7 bytes allow 3 entries.
std::optional<CoverageIndex> GposGlyphIndex::coverage_of(const Coverage& coverage, std::size_t max_bytes) {
    if (coverage.readable() && coverage.entry_count() == 0) return CoverageIndex{};
    return CoverageIndex::of(coverage, max_bytes / sizeof(std::uint16_t));
}

std::optional<ClassIndex> GposGlyphIndex::classes_of(const ClassDef& classes, std::size_t max_bytes) {
    return ClassIndex::of(classes, max_bytes / sizeof(std::uint16_t));
}

namespace {

// The coverage and class offsets of one subtable, as the positioning code
// reads them, and the offset of a pair subtable of the first format;
// nothing for an unreadable header.
void tables_of(const ByteReader& r, std::size_t s, std::uint16_t type, std::vector<std::size_t>& coverages,
               std::vector<std::size_t>& classes, std::vector<std::size_t>& pairs) {
    // Offsets are taken relative to the subtable and are not checked here; those who read the
    // tables behind them do that. Duplicates are expected, since subtables may share a table.
    switch (type) {
        case 1:
        case 3:
            if (r.fits(s, 4)) coverages.push_back(s + r.u16_at(s + 2));
            break;
        case 2:
            if (r.fits(s, 4)) coverages.push_back(s + r.u16_at(s + 2));
            if (r.fits(s, 2) && r.u16_at(s) == 1) pairs.push_back(s);
            if (r.fits(s, 12) && r.u16_at(s) == 2) {
                classes.push_back(s + r.u16_at(s + 8));
                classes.push_back(s + r.u16_at(s + 10));
            }
            break;
        case 4:
        case 5:
        case 6:
            // These three types begin alike, with the coverage of the attaching marks and then
            // that of the glyphs they attach to.
            if (r.fits(s, 6)) {
                coverages.push_back(s + r.u16_at(s + 2));
                coverages.push_back(s + r.u16_at(s + 4));
            }
            break;
        // Context types, and an extension wrapped in another, add nothing to the index.
        default: break;
    }
}

}  // namespace

std::optional<GposGlyphIndex::PairMatrix> GposGlyphIndex::pair_matrix_of(const ByteReader& r, std::size_t s,
                                                                          std::size_t max_cells, std::size_t& budget) {
    if (!r.fits(s, 10) || r.u16_at(s) != 1) return std::nullopt;
    // One record is the second glyph's id and its two value records. With a single two-byte value
    // for the first glyph and none for the second, the stride is 4.
    const std::size_t stride = 2 + value_record_size(r.u16_at(s + 4)) + value_record_size(r.u16_at(s + 6));
    const std::size_t rows = r.u16_at(s + 8);
    if (rows == 0 || !r.fits(s + 10, rows * 2)) return std::nullopt;
    // Every set whole and strictly rising; the span of second glyphs.
    std::uint16_t low = 0xFFFF, high = 0;
    bool any = false;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint16_t offset = r.u16_at(s + 10 + row * 2);
        // A row without a PairSet stays in the matrix with all its cells 0, so that row numbers
        // still match coverage indices.
        if (offset == 0) continue;
        const std::size_t set = s + offset;
        if (!r.fits(set, 2)) return std::nullopt;
        const std::size_t count = r.u16_at(set);
        if (!r.fits(set + 2, count * stride)) return std::nullopt;
        // A set costs one for itself and one per record, charged before its records are read.
        // Setting the budget to 0 tells the caller that the cap is used up, not just that this
        // subtable was refused.
        if (count + 1 > budget) {
            budget = 0;
            return std::nullopt;
        }
        budget -= count + 1;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint16_t second = r.u16_at(set + 2 + k * stride);
            if (k > 0 && second <= r.u16_at(set + 2 + (k - 1) * stride)) return std::nullopt;
            low = std::min(low, second);
            high = std::max(high, second);
            any = true;
        }
    }
    // Without a record, `low` is still above `high` and the column count below would be
    // meaningless.
    if (!any) return std::nullopt;
    PairMatrix out;
    out.rows = static_cast<std::uint16_t>(rows);
    out.first_second = low;
    // Second glyphs from 40 to 47 give 8 columns. The full glyph range gives 65,536, one more than
    // 16 bits hold.
    out.columns = static_cast<std::uint32_t>(high - low + 1);
    if (rows * out.columns > max_cells) return std::nullopt;
    out.cells.assign(rows * out.columns, 0);
    // The second pass reads without bounds checks because the first has checked every set and
    // record it visits.
    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint16_t offset = r.u16_at(s + 10 + row * 2);
        if (offset == 0) continue;
        const std::size_t set = s + offset;
        const std::size_t count = r.u16_at(set);
        // With `low` 40 and 8 columns, the third record of row 2, for glyph 43, stores 3 in cell 2
        // * 8 + 3 = 19. A count is at most 65,535, so k + 1 still fits the cell.
        for (std::size_t k = 0; k < count; ++k)
            out.cells[row * out.columns + (r.u16_at(set + 2 + k * stride) - low)] = static_cast<std::uint16_t>(k + 1);
    }
    return out;
}

template <class Dense>
const Dense* GposGlyphIndex::Kept<Dense>::find(std::size_t offset) const noexcept {
    // The search relies on `offsets` being sorted and free of duplicates, and on `arrays` having
    // the same length and order.
    const auto at = std::lower_bound(offsets.begin(), offsets.end(), offset);
    return at != offsets.end() && *at == offset ? &arrays[static_cast<std::size_t>(at - offsets.begin())] : nullptr;
}

GposGlyphIndex GposGlyphIndex::of(std::span<const std::uint8_t> gpos, std::size_t max_bytes,
                                  std::size_t max_entries, std::size_t max_lookup_subtables) {
    GposGlyphIndex out;
    const auto layout = LayoutTable::parse(gpos);
    if (!layout) return out;
    // Set before the LookupList is looked at, so a table without lookups still counts as having a
    // header that reads well.
    out.header_read_ = true;
    if (layout->lookup_list() == 0) return out;
    const ByteReader r(gpos);
    std::vector<std::size_t> coverages, classes, pairs;
    for (std::size_t i = 0; i < layout->lookup_count(); ++i) {
        const std::size_t entry = layout->lookup_list() + 2 + 2 * i;
        if (!r.fits(entry, 2) || r.u16_at(entry) == 0) continue;
        const std::size_t lookup = layout->lookup_list() + r.u16_at(entry);
        if (!r.fits(lookup, 6)) continue;
        const std::uint16_t type = r.u16_at(lookup);
        const std::size_t count = r.u16_at(lookup + 4);
        if (!r.fits(lookup + 6, 2 * count)) continue;
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t subtable = lookup + r.u16_at(lookup + 6 + 2 * k);
            std::uint16_t inner = type;
            if (type == 9) {
                if (!r.fits(subtable, 8) || r.u16_at(subtable) != 1) continue;
                inner = r.u16_at(subtable + 2);
                // The target may lie outside the table; tables_of tests the range before each
                // header it reads.
                subtable += r.u32_at(subtable + 4);
            }
            tables_of(r, subtable, inner, coverages, classes, pairs);
        }
    }
    // Each table once; the cap on entries read bounds the time a table of
    // many distinct coverages can take, the cap on bytes the memory.
    std::size_t entries = 0;
    // Sorting first gives `kept.offsets` the rising order that find needs. A table that is refused
    // is left out of both vectors, which keeps them parallel.
    const auto keep = [&](std::vector<std::size_t>& offsets, auto& kept, auto make) {
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        for (const std::size_t offset : offsets) {
            if (!r.fits(offset, 4)) continue;
            entries += r.u16_at(offset + 2) + 1;
            // The table that crosses the cap is not read. `entries` stays above the cap
            // afterwards, so the class tables and pair matrices that follow are not read either.
            if (entries > max_entries) return;
            auto dense = make(offset, max_bytes - out.bytes_);
            if (!dense) continue;
            out.bytes_ += dense->bytes();
            kept.offsets.push_back(offset);
            kept.arrays.push_back(std::move(*dense));
        }
    };
    keep(coverages, out.coverages_,
         [&](std::size_t offset, std::size_t left) { return coverage_of(Coverage{r, offset}, left); });
    keep(classes, out.classes_,
         [&](std::size_t offset, std::size_t left) { return classes_of(ClassDef{r, offset}, left); });
    // Pair matrices, each row and record read counted against the same cap
    // (subtables may share their PairSets, which are then read again).
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    for (const std::size_t offset : pairs) {
        // Because `entries` may have passed the cap above, this test also keeps the subtraction
        // below from wrapping.
        if (entries >= max_entries) break;
        std::size_t budget = max_entries - entries;
        auto matrix = pair_matrix_of(r, offset, std::min(kMaxPairCells, (max_bytes - out.bytes_) / sizeof(std::uint16_t)),
                                     budget);
        // What was spent counts even when no matrix came of it. With a cap of 100 and 40 entries
        // used, sets of 3 and 5 records take 4 + 6 from a budget of 60, leaving `entries` at 50.
        entries = max_entries - budget;
        if (!matrix) continue;
        out.bytes_ += matrix->bytes();
        out.pairs_.offsets.push_back(offset);
        out.pairs_.arrays.push_back(std::move(*matrix));
    }
    // The lookups' records, as a validated lookup reads; the cap bounds
    // both the memory and the reading (a lookup lists at most 65,535).
    std::vector<GposSubtable> read;
    for (std::size_t i = 0; i < layout->lookup_count(); ++i) {
        if (out.lookup_subtables_.size() >= max_lookup_subtables) break;
        std::uint16_t flags = 0;
        std::optional<std::uint16_t> mark_set;
        // Passing true skips validation of the subtables, so a record here does not show that they
        // are valid; that has to be established before it is used. The script only serves error
        // messages, which are dropped here.
        if (!read_gpos_lookup(r, *layout, static_cast<std::uint16_t>(i), 0, true, flags, mark_set, read)) continue;
        // A lookup is kept whole or not at all, and the first that does not fit ends the loop,
        // even if a later one would.
        if (out.lookup_subtables_.size() + read.size() > max_lookup_subtables) break;
        // Growing to i + 1 gives lookups skipped on the way a count of 0. If lookup 0 has 3
        // subtables, lookup 1 fails and lookup 2 has 2, the (first, count) pairs are (0, 3), (0,
        // 0) and (3, 2).
        out.lookups_.resize(i + 1);
        KeptLookup& kept = out.lookups_[i];
        kept.first = static_cast<std::uint32_t>(out.lookup_subtables_.size());
        kept.count = static_cast<std::uint16_t>(read.size());
        kept.flags = flags;
        kept.has_mark_set = mark_set.has_value();
        kept.mark_set = mark_set.value_or(0);
        out.lookup_subtables_.insert(out.lookup_subtables_.end(), read.begin(), read.end());
    }
    return out;
}

std::optional<GposGlyphIndex::LookupRecord> GposGlyphIndex::lookup(std::size_t index) const noexcept {
    if (index >= lookups_.size() || lookups_[index].count == 0) return std::nullopt;
    const KeptLookup& kept = lookups_[index];
    LookupRecord record;
    record.flags = kept.flags;
    if (kept.has_mark_set) record.mark_set = kept.mark_set;
    // The span points into this index's own vector and copies nothing, so it must not outlive the
    // index.
    record.subtables = std::span<const GposSubtable>(lookup_subtables_).subspan(kept.first, kept.count);
    return record;
}

const CoverageIndex* GposGlyphIndex::coverage(std::size_t offset) const noexcept {
    return coverages_.find(offset);
}

const ClassIndex* GposGlyphIndex::classes(std::size_t offset) const noexcept { return classes_.find(offset); }

// The key is the offset of the pair subtable itself, with extensions unwrapped, not that of its
// coverage.
const GposGlyphIndex::PairMatrix* GposGlyphIndex::pair_matrix(std::size_t offset) const noexcept {
    return pairs_.find(offset);
}

}  // namespace qv::text::shaping
