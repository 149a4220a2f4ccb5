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

inline constexpr std::size_t kAnySize = ~std::size_t{0};

// One Coverage table by glyph id: the index of glyph `first + k` at k.
class DenseCoverage {
public:
    // None when the table is unreadable, out of order, has an index the
    // array cannot hold, or needs more than `max_bytes`.
    static std::optional<DenseCoverage> of(const Coverage& coverage, std::size_t max_bytes = kAnySize);

    std::optional<std::uint16_t> index(std::uint16_t glyph) const noexcept {
        const int k = find(glyph);
        return k < 0 ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(k));
    }
    // The same as an integer, -1 for none.
    int find(std::uint16_t glyph) const noexcept {
        const std::size_t k = static_cast<std::size_t>(glyph) - first_;
        if (glyph < first_ || k >= indices_.size() || indices_[k] == kNone) return -1;
        return indices_[k];
    }
    std::size_t bytes() const noexcept { return indices_.size() * sizeof(std::uint16_t); }

private:
    static constexpr std::uint16_t kNone = 0xFFFF;
    std::uint16_t first_ = 0;
    std::vector<std::uint16_t> indices_;
};

// A ClassDef table by glyph id (glyphs past the array have class 0).
class DenseClasses {
public:
    // None when the table's ranges are out of order or overlap, when it
    // does not read, or when it needs more than `max_bytes`.
    static std::optional<DenseClasses> of(const ClassDef& classes, std::size_t max_bytes = kAnySize);

    std::uint16_t class_of(std::uint16_t glyph) const noexcept {
        return glyph < classes_.size() ? classes_[glyph] : std::uint16_t{0};
    }
    std::size_t bytes() const noexcept { return classes_.size() * sizeof(std::uint16_t); }

private:
    std::vector<std::uint16_t> classes_;
};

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
    const DenseCoverage* coverage(std::size_t offset) const noexcept;
    const DenseClasses* classes(std::size_t offset) const noexcept;
    std::size_t bytes() const noexcept { return bytes_; }

    static constexpr std::size_t kDefaultMaxBytes = std::size_t{4} << 20;
    static constexpr std::size_t kDefaultMaxEntries = std::size_t{1} << 20;

private:
    std::vector<std::pair<std::size_t, DenseCoverage>> coverages_;  // by offset
    std::vector<std::pair<std::size_t, DenseClasses>> classes_;     // by offset
    std::size_t bytes_ = 0;
};

}  // namespace qv::text::shaping
