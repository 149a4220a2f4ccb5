#include "text/shaping/gpos_glyph_index.hpp"

#include <algorithm>

#include "text/shaping/layout_table.hpp"

namespace qv::text::shaping {

std::optional<CoverageIndex> GposGlyphIndex::coverage_of(const Coverage& coverage, std::size_t max_bytes) {
    if (coverage.readable() && coverage.entry_count() == 0) return CoverageIndex{};
    return CoverageIndex::of(coverage, max_bytes / sizeof(std::uint16_t));
}

std::optional<ClassIndex> GposGlyphIndex::classes_of(const ClassDef& classes, std::size_t max_bytes) {
    return ClassIndex::of(classes, max_bytes / sizeof(std::uint16_t));
}

namespace {

// The coverage and class offsets of one subtable, as the positioning code
// reads them; nothing for an unreadable header.
void tables_of(const ByteReader& r, std::size_t s, std::uint16_t type, std::vector<std::size_t>& coverages,
               std::vector<std::size_t>& classes) {
    switch (type) {
        case 1:
        case 3:
            if (r.fits(s, 4)) coverages.push_back(s + r.u16_at(s + 2));
            break;
        case 2:
            if (r.fits(s, 4)) coverages.push_back(s + r.u16_at(s + 2));
            if (r.fits(s, 12) && r.u16_at(s) == 2) {
                classes.push_back(s + r.u16_at(s + 8));
                classes.push_back(s + r.u16_at(s + 10));
            }
            break;
        case 4:
        case 5:
        case 6:
            if (r.fits(s, 6)) {
                coverages.push_back(s + r.u16_at(s + 2));
                coverages.push_back(s + r.u16_at(s + 4));
            }
            break;
        default: break;
    }
}

}  // namespace

template <class Dense>
const Dense* GposGlyphIndex::Kept<Dense>::find(std::size_t offset) const noexcept {
    const auto at = std::lower_bound(offsets.begin(), offsets.end(), offset);
    return at != offsets.end() && *at == offset ? &arrays[static_cast<std::size_t>(at - offsets.begin())] : nullptr;
}

GposGlyphIndex GposGlyphIndex::of(std::span<const std::uint8_t> gpos, std::size_t max_bytes,
                                  std::size_t max_entries) {
    GposGlyphIndex out;
    const auto layout = LayoutTable::parse(gpos);
    if (!layout || layout->lookup_list() == 0) return out;
    const ByteReader r(gpos);
    std::vector<std::size_t> coverages, classes;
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
                subtable += r.u32_at(subtable + 4);
            }
            tables_of(r, subtable, inner, coverages, classes);
        }
    }
    // Each table once; the cap on entries read bounds the time a table of
    // many distinct coverages can take, the cap on bytes the memory.
    std::size_t entries = 0;
    const auto keep = [&](std::vector<std::size_t>& offsets, auto& kept, auto make) {
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        for (const std::size_t offset : offsets) {
            if (!r.fits(offset, 4)) continue;
            entries += r.u16_at(offset + 2) + 1;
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
    return out;
}

const CoverageIndex* GposGlyphIndex::coverage(std::size_t offset) const noexcept {
    return coverages_.find(offset);
}

const ClassIndex* GposGlyphIndex::classes(std::size_t offset) const noexcept { return classes_.find(offset); }

}  // namespace qv::text::shaping
