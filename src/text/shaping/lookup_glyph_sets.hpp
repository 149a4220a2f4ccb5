// For every lookup of a GSUB or GPOS table, the glyphs at which it can
// apply: those its subtables' first coverage lists. A pass asks this set
// before it reads any subtable, so a lookup costs a bit test at a glyph it
// cannot touch instead of a coverage search per subtable. A lookup whose
// subtables cannot all be read this way is tried at every glyph, as
// before, so that its errors and its work budget stay the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::shaping {

class GlyphSet {
public:
    static GlyphSet every_glyph() {
        GlyphSet set;
        set.every_ = true;
        return set;
    }

    bool contains(std::uint16_t glyph) const noexcept {
        if (every_) return true;
        const std::size_t word = glyph >> 6;
        return word < bits_.size() && ((bits_[word] >> (glyph & 63)) & 1u) != 0;
    }
    bool every() const noexcept { return every_; }

private:
    friend class GlyphSetBuilder;
    std::vector<std::uint64_t> bits_;
    bool every_ = false;
};

class LookupGlyphSets {
public:
    enum class Table : std::uint8_t { Gsub, Gpos };

    // Sets for every lookup in the table's LookupList; malformed parts give
    // every_glyph sets, never an error. Their total size is capped, past
    // which lookups are tried everywhere too.
    static LookupGlyphSets of(std::span<const std::uint8_t> table, Table kind);

    // Every glyph for an index outside the list.
    const GlyphSet& of_lookup(std::size_t lookup_index) const noexcept {
        return lookup_index < sets_.size() ? sets_[lookup_index] : every_;
    }

private:
    std::vector<GlyphSet> sets_;
    GlyphSet every_ = GlyphSet::every_glyph();
};

}  // namespace qv::shaping
