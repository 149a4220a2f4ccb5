// Coverage and class tables of a face's GPOS read once into arrays by glyph
// id, so that pair, single, cursive and mark positioning find a glyph's
// coverage index or class with one index instead of a binary search per
// glyph, lookup and subtable. Kept with the face; a table whose arrays could
// answer differently from the search (entries out of order or overlapping,
// unreadable) is not kept and is searched as before, as is everything past
// the face's caps on memory and on the entries read. Its lookups' headers
// and subtable lists are kept too, in one dense array, so that a lookup
// that was validated once is not read from the table again per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/shaping/byte_reader.hpp"
#include "text/shaping/layout_table.hpp"
#include "text/shaping/opentype_views.hpp"
#include "text/shaping/shaping_error.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {

// One subtable of a GPOS lookup, extensions unwrapped: its type and its
// offset from the table's start.
struct GposSubtable {
    std::uint16_t type = 0;
    std::size_t offset = 0;
};

// Lookup `index` of the table's LookupList: its flags, its mark filtering
// set and its subtables into `out` (cleared first), extension headers
// checked, and each subtable validated too unless `validated` says it was
// before. An unsupported type is an error naming `script`.
Result<void, TextError> read_gpos_lookup(const ByteReader& r, const LayoutTable& layout, std::uint16_t index,
                                         Tag script, bool validated, std::uint16_t& flags,
                                         std::optional<std::uint16_t>& mark_set, std::vector<GposSubtable>& out);

class GposGlyphIndex {
public:
    // Every coverage of the table's single, pair, cursive and mark
    // subtables (extensions unwrapped) and the class tables of its class
    // pair subtables, until `max_bytes` of arrays are kept or `max_entries`
    // table entries were read (a hostile table makes both grow without
    // end). Never an error: what does not read is left to the search.
    // Lookup records are kept in LookupList order until `max_lookup_subtables`
    // subtables are.
    static GposGlyphIndex of(std::span<const std::uint8_t> gpos, std::size_t max_bytes = kDefaultMaxBytes,
                             std::size_t max_entries = kDefaultMaxEntries,
                             std::size_t max_lookup_subtables = kMaxKeptSubtables);

    // The arrays of the table at this offset from the table's start; null
    // when not kept.
    const CoverageIndex* coverage(std::size_t offset) const noexcept;
    const ClassIndex* classes(std::size_t offset) const noexcept;
    std::size_t bytes() const noexcept { return bytes_; }

    // Lookup `index` as read_gpos_lookup reads it from these bytes once its
    // subtables are validated; none where that read fails or the lookup
    // lies past the cap on subtables kept (read it from the table then).
    struct LookupRecord {
        std::uint16_t flags = 0;
        std::optional<std::uint16_t> mark_set;
        std::span<const GposSubtable> subtables;
    };
    std::optional<LookupRecord> lookup(std::size_t index) const noexcept;
    // A pair subtable of the first format read into a matrix: by the
    // first glyph's coverage index (its PairSet) and the second glyph,
    // 1 + the index of their record in the PairSet, 0 for none. Kept only
    // where every PairSet is whole and ordered by strictly rising second
    // glyphs (then the matrix finds what a search of the set would) and
    // the matrix is small.
    struct PairMatrix {
        std::uint16_t rows = 0;          // the subtable's PairSet count
        std::uint16_t first_second = 0;  // the smallest second glyph of any record
        std::uint32_t columns = 0;       // second glyphs from first_second on
        std::vector<std::uint16_t> cells;  // rows * columns, row by row
        std::size_t bytes() const noexcept { return cells.size() * sizeof(std::uint16_t); }
        // 1 + the record's index in PairSet `row`, or 0.
        std::uint16_t at(std::size_t row, std::uint16_t second) const noexcept {
            const std::size_t column = static_cast<std::size_t>(second) - first_second;  // wraps below
            if (row >= rows || second < first_second || column >= columns) return 0;
            return cells[row * columns + column];
        }
    };
    // The matrix of the pair subtable at this offset from the table's
    // start; null when not kept.
    const PairMatrix* pair_matrix(std::size_t offset) const noexcept;
    // The matrix of the pair subtable at `subtable`, within `max_cells`;
    // each PairSet and record read is taken from `budget`, and none is
    // made once it runs out.
    static std::optional<PairMatrix> pair_matrix_of(const ByteReader& r, std::size_t subtable, std::size_t max_cells,
                                                    std::size_t& budget);
    static constexpr std::size_t kMaxPairCells = std::size_t{1} << 16;

    // Whether these bytes' common header (ScriptList, FeatureList,
    // LookupList) read well: a pass that reads only kept records need not
    // read it again to know it would.
    bool header_read() const noexcept { return header_read_; }

    static constexpr std::size_t kMaxKeptSubtables = std::size_t{1} << 16;

    // How one table is kept here, within `max_bytes` of array: as the
    // shared indices keep it, and a readable coverage that lists no glyph
    // kept too (it answers "none" without a search).
    static std::optional<CoverageIndex> coverage_of(const Coverage& coverage, std::size_t max_bytes);
    static std::optional<ClassIndex> classes_of(const ClassDef& classes, std::size_t max_bytes);

    static constexpr std::size_t kDefaultMaxBytes = std::size_t{4} << 20;
    static constexpr std::size_t kDefaultMaxEntries = std::size_t{1} << 20;

private:
    // Offsets rising, each beside its arrays in the parallel vector: the
    // search reads only the dense offsets, a few cache lines for a face's
    // hundreds of tables, where searching pairs touched one line per step.
    template <class Dense>
    struct Kept {
        std::vector<std::size_t> offsets;
        std::vector<Dense> arrays;
        const Dense* find(std::size_t offset) const noexcept;
    };
    Kept<CoverageIndex> coverages_;
    Kept<ClassIndex> classes_;
    Kept<PairMatrix> pairs_;
    struct KeptLookup {
        std::uint32_t first = 0;  // into lookup_subtables_
        std::uint16_t count = 0;  // none kept: 0 (a lookup that reads well has a subtable)
        std::uint16_t flags = 0;
        std::uint16_t mark_set = 0;
        bool has_mark_set = false;
    };
    std::vector<KeptLookup> lookups_;  // by lookup index
    std::vector<GposSubtable> lookup_subtables_;
    std::size_t bytes_ = 0;
    bool header_read_ = false;
};

}  // namespace qv::text::shaping
