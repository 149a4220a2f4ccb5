#include "text/shaping/gpos_glyph_index.hpp"

#include <algorithm>

#include "text/shaping/layout_table.hpp"

namespace qv::text::shaping {

std::optional<DenseCoverage> DenseCoverage::of(const Coverage& coverage, std::size_t max_bytes) {
    if (!coverage.readable()) return std::nullopt;
    const ByteReader& t = coverage.table;
    const std::size_t at = coverage.offset;
    const std::uint16_t format = t.u16_at(at);
    const std::size_t count = t.u16_at(at + 2);
    DenseCoverage out;
    if (count == 0) return out;
    // The binary search finds what the array holds only where the entries
    // are strictly in order.
    if (format == 1) {
        for (std::size_t k = 1; k < count; ++k)
            if (t.u16_at(at + 4 + 2 * k) <= t.u16_at(at + 2 + 2 * k)) return std::nullopt;
        out.first_ = t.u16_at(at + 4);
        const std::size_t size = std::size_t{t.u16_at(at + 4 + 2 * (count - 1))} - out.first_ + 1;
        if (size * sizeof(std::uint16_t) > max_bytes) return std::nullopt;
        out.indices_.assign(size, kNone);
        for (std::size_t k = 0; k < count; ++k)
            out.indices_[t.u16_at(at + 4 + 2 * k) - out.first_] = static_cast<std::uint16_t>(k);
        return out;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t record = at + 4 + 6 * k;
        const std::uint16_t start = t.u16_at(record), end = t.u16_at(record + 2);
        if (end < start || (k > 0 && start <= t.u16_at(record - 4))) return std::nullopt;
        // The search's index wraps at 16 bits; one that reaches the
        // array's "none" cannot be kept.
        const std::uint16_t base = t.u16_at(record + 4);
        if (static_cast<std::uint16_t>(kNone - base) <= end - start) return std::nullopt;
    }
    out.first_ = t.u16_at(at + 4);
    const std::size_t size = std::size_t{t.u16_at(at + 4 + 6 * (count - 1) + 2)} - out.first_ + 1;
    if (size * sizeof(std::uint16_t) > max_bytes) return std::nullopt;
    out.indices_.assign(size, kNone);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t record = at + 4 + 6 * k;
        const std::uint16_t start = t.u16_at(record), end = t.u16_at(record + 2), base = t.u16_at(record + 4);
        for (std::size_t g = start; g <= end; ++g)
            out.indices_[g - out.first_] = static_cast<std::uint16_t>(base + (g - start));
    }
    return out;
}

std::optional<DenseClasses> DenseClasses::of(const ClassDef& classes, std::size_t max_bytes) {
    const ByteReader& t = classes.table;
    const std::size_t at = classes.offset;
    if (!t.fits(at, 6)) return std::nullopt;
    // The array's size before it is made: up to the last glyph listed.
    std::size_t size = 0;
    if (t.u16_at(at) == 1) {
        size = std::size_t{t.u16_at(at + 2)} + t.u16_at(at + 4);
    } else if (t.u16_at(at) == 2) {
        const std::size_t count = t.u16_at(at + 2);
        if (count == 0 || !t.fits(at + 4, 6 * count)) return std::nullopt;
        size = std::size_t{t.u16_at(at + 4 + 6 * (count - 1) + 2)} + 1;
    } else {
        return std::nullopt;
    }
    if (size * sizeof(std::uint16_t) > max_bytes) return std::nullopt;
    DenseClasses out;
    out.classes_ = classes.dense();
    // ClassDef::dense gives nothing where it cannot stand for the search
    // (ranges out of order, a table past the glyph ids): searched then.
    if (out.classes_.empty()) return std::nullopt;
    return out;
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

template <class Dense>
const Dense* find_kept(const std::vector<std::pair<std::size_t, Dense>>& kept, std::size_t offset) {
    const auto at = std::lower_bound(kept.begin(), kept.end(), offset,
                                     [](const std::pair<std::size_t, Dense>& e, std::size_t o) { return e.first < o; });
    return at != kept.end() && at->first == offset ? &at->second : nullptr;
}

}  // namespace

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
            kept.emplace_back(offset, std::move(*dense));
        }
    };
    keep(coverages, out.coverages_,
         [&](std::size_t offset, std::size_t left) { return DenseCoverage::of(Coverage{r, offset}, left); });
    keep(classes, out.classes_,
         [&](std::size_t offset, std::size_t left) { return DenseClasses::of(ClassDef{r, offset}, left); });
    return out;
}

const DenseCoverage* GposGlyphIndex::coverage(std::size_t offset) const noexcept {
    return find_kept(coverages_, offset);
}

const DenseClasses* GposGlyphIndex::classes(std::size_t offset) const noexcept { return find_kept(classes_, offset); }

}  // namespace qv::text::shaping
