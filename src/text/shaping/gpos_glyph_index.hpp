// Coverage and class tables of a face's GPOS read once into arrays by glyph
// id, so that pair, single, cursive and mark positioning find a glyph's
// coverage index or class with one index instead of a binary search per
// glyph, lookup and subtable. Kept with the face; a table whose arrays could
// answer differently from the search (entries out of order or overlapping,
// unreadable) is not kept and is searched as before, as is everything past
// the face's caps on memory and on the entries read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "text/shaping/opentype_views.hpp"

namespace qv::text::shaping {

class GposGlyphIndex {
public:
    // Every coverage of the table's single, pair, cursive and mark
    // subtables (extensions unwrapped) and the class tables of its class
    // pair subtables, until `max_bytes` of arrays are kept or `max_entries`
    // table entries were read (a hostile table makes both grow without
    // end). Never an error: what does not read is left to the search.
    static GposGlyphIndex of(std::span<const std::uint8_t> gpos, std::size_t max_bytes = kDefaultMaxBytes,
                             std::size_t max_entries = kDefaultMaxEntries);

    // The arrays of the table at this offset from the table's start; null
    // when not kept.
    const CoverageIndex* coverage(std::size_t offset) const noexcept;
    const ClassIndex* classes(std::size_t offset) const noexcept;
    std::size_t bytes() const noexcept { return bytes_; }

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
    std::size_t bytes_ = 0;
};

}  // namespace qv::text::shaping
