#include "text/shaping/opentype_views.hpp"

#include <algorithm>

namespace qv::text::shaping {

bool Coverage::readable() const {
    if (!table.fits(offset, 4)) return false;
    const std::uint16_t format = table.u16_at(offset);
    const std::size_t count = table.u16_at(offset + 2);
    if (format == 1) return table.fits(offset + 4, 2 * count);
    if (format == 2) return table.fits(offset + 4, 6 * count);
    return false;
}

std::optional<std::uint16_t> Coverage::index(std::uint16_t glyph) const {
    if (!readable()) return std::nullopt;
    const std::uint16_t format = table.u16_at(offset);
    const std::size_t count = table.u16_at(offset + 2);
    // Binary search: the arrays are sorted by glyph id.
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (format == 1) {
            const std::uint16_t g = table.u16_at(offset + 4 + 2 * mid);
            if (g == glyph) return static_cast<std::uint16_t>(mid);
            if (g < glyph) lo = mid + 1; else hi = mid;
        } else {
            const std::size_t record = offset + 4 + 6 * mid;
            const std::uint16_t start = table.u16_at(record), end = table.u16_at(record + 2);
            if (glyph < start) hi = mid;
            else if (glyph > end) lo = mid + 1;
            else return static_cast<std::uint16_t>(table.u16_at(record + 4) + (glyph - start));
        }
    }
    return std::nullopt;
}

std::optional<CoverageIndex> CoverageIndex::of(const Coverage& coverage, std::size_t max_span, bool presence_only) {
    if (!coverage.readable()) return std::nullopt;
    const ByteReader& t = coverage.table;
    const std::size_t at = coverage.offset;
    const std::uint16_t format = t.u16_at(at);
    const std::size_t count = t.u16_at(at + 2);
    if (count == 0) return std::nullopt;
    // The span first, and the order: each entry strictly after the last.
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = format == 1 ? t.u16_at(at + 4 + 2 * i) : t.u16_at(at + 4 + 6 * i);
        const std::size_t end = format == 1 ? start : t.u16_at(at + 4 + 6 * i + 2);
        // (A glyph listed twice in a row: the search finds it either way.)
        const bool repeated = presence_only && format == 1 && i > 0 && start == last;
        if (end < start || (i > 0 && start <= last && !repeated)) return std::nullopt;
        if (i == 0) first = start;
        last = end;
    }
    if (last - first + 1 > max_span) return std::nullopt;
    CoverageIndex out;
    out.first_ = static_cast<std::uint16_t>(first);
    out.slots_.assign(last - first + 1, kAbsent);
    for (std::size_t i = 0; i < count; ++i) {
        if (format == 1) {
            // An index the sentinel stands for cannot be kept: searched.
            if (i == kAbsent) return std::nullopt;
            out.slots_[t.u16_at(at + 4 + 2 * i) - first] = static_cast<std::uint16_t>(i);
            continue;
        }
        const std::size_t record = at + 4 + 6 * i;
        const std::size_t start = t.u16_at(record), end = t.u16_at(record + 2);
        const std::uint16_t start_index = t.u16_at(record + 4);
        for (std::size_t g = start; g <= end; ++g) {
            const auto index = static_cast<std::uint16_t>(start_index + (g - start));
            if (index == kAbsent) return std::nullopt;
            out.slots_[g - first] = index;
        }
    }
    return out;
}

std::uint16_t ClassDef::class_of(std::uint16_t glyph) const {
    if (!table.fits(offset, 4)) return 0;
    const std::uint16_t format = table.u16_at(offset);
    if (format == 1) {
        if (!table.fits(offset, 6)) return 0;
        const std::uint16_t start = table.u16_at(offset + 2);
        const std::size_t count = table.u16_at(offset + 4);
        if (!table.fits(offset + 6, 2 * count) || glyph < start || static_cast<std::size_t>(glyph - start) >= count) return 0;
        return table.u16_at(offset + 6 + 2 * (glyph - start));
    }
    if (format == 2) {
        const std::size_t count = table.u16_at(offset + 2);
        if (!table.fits(offset + 4, 6 * count)) return 0;
        std::size_t lo = 0, hi = count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const std::size_t record = offset + 4 + 6 * mid;
            if (glyph < table.u16_at(record)) hi = mid;
            else if (glyph > table.u16_at(record + 2)) lo = mid + 1;
            else return table.u16_at(record + 4);
        }
    }
    return 0;
}

std::size_t ClassDef::entry_count() const {
    if (!table.fits(offset, 6)) return 0;
    const std::uint16_t format = table.u16_at(offset);
    return format == 1 ? table.u16_at(offset + 4) : format == 2 ? table.u16_at(offset + 2) : 0;
}

std::vector<std::uint16_t> ClassDef::dense() const {
    std::vector<std::uint16_t> out;
    if (!table.fits(offset, 4)) return out;
    const std::uint16_t format = table.u16_at(offset);
    if (format == 1) {
        if (!table.fits(offset, 6)) return out;
        const std::size_t start = table.u16_at(offset + 2), count = table.u16_at(offset + 4);
        if (!table.fits(offset + 6, 2 * count) || start + count > 0x10000) return out;
        out.assign(start + count, 0);
        for (std::size_t i = 0; i < count; ++i) out[start + i] = table.u16_at(offset + 6 + 2 * i);
    } else if (format == 2) {
        const std::size_t count = table.u16_at(offset + 2);
        if (!table.fits(offset + 4, 6 * count)) return out;
        // Ranges out of order or overlapping give nothing: what the binary
        // search finds in them is kept by searching.
        std::size_t last = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t record = offset + 4 + 6 * i;
            const std::size_t first = table.u16_at(record), end = table.u16_at(record + 2);
            if (end < first || first < last) return {};
            last = end + 1;
        }
        out.assign(last, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t record = offset + 4 + 6 * i;
            const std::size_t first = table.u16_at(record), end = table.u16_at(record + 2);
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(first), out.begin() + static_cast<std::ptrdiff_t>(end + 1),
                      table.u16_at(record + 4));
        }
    }
    return out;
}

std::optional<ClassIndex> ClassIndex::of(const ClassDef& classes, std::size_t max_span) {
    // Quick refusal before `dense` allocates: the table's last glyph sets
    // the length.
    const ByteReader& t = classes.table;
    const std::size_t at = classes.offset;
    if (!t.fits(at, 4)) return std::nullopt;
    const std::uint16_t format = t.u16_at(at);
    if (format == 1) {
        if (!t.fits(at, 6) || std::size_t{t.u16_at(at + 2)} + t.u16_at(at + 4) > max_span) return std::nullopt;
    } else if (format == 2) {
        const std::size_t count = t.u16_at(at + 2);
        if (count == 0 || !t.fits(at + 4, 6 * count) || std::size_t{t.u16_at(at + 4 + 6 * (count - 1) + 2)} >= max_span)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    ClassIndex out;
    out.classes_ = classes.dense();
    // Empty: a table `dense` cannot stand for (out of order), searched.
    if (out.classes_.empty() || out.classes_.size() > max_span) return std::nullopt;
    return out;
}

std::optional<GdefView> GdefView::parse_kept(std::span<const std::uint8_t> bytes) {
    auto view = parse(bytes);
    if (!view) return view;
    // Empty when the dense form cannot stand for the table: then searched.
    if (view->glyph_classes_) view->dense_classes_ = view->glyph_classes_->dense();
    // Mark attachment classes and mark glyph sets, which lookups that skip
    // some marks ask at every glyph, kept by glyph id too: together at most
    // this many glyph ids (1 MiB), past which they are searched.
    // Reading them costs their entries: a font whose sets all name one
    // long coverage reads it at most this many entries' worth.
    constexpr std::size_t kMaxKeptSlots = std::size_t{1} << 19;
    constexpr std::size_t kMaxKeptWork = std::size_t{1} << 22;
    std::size_t room = kMaxKeptSlots, work = 0;
    if (view->mark_attach_classes_) {
        work += view->mark_attach_classes_->entry_count();
        view->kept_attach_classes_ = ClassIndex::of(*view->mark_attach_classes_, room);
        if (view->kept_attach_classes_) room -= view->kept_attach_classes_->span();
    }
    view->kept_mark_sets_.reserve(view->mark_sets_.size());
    for (const std::size_t offset : view->mark_sets_) {
        const Coverage coverage{view->table_, offset};
        work += coverage.entry_count();
        view->kept_mark_sets_.push_back(work <= kMaxKeptWork ? CoverageIndex::of(coverage, room) : std::nullopt);
        if (view->kept_mark_sets_.back()) room -= view->kept_mark_sets_.back()->span();
    }
    return view;
}

std::optional<GdefView> GdefView::parse(std::span<const std::uint8_t> bytes) {
    GdefView view;
    view.table_ = ByteReader(bytes);
    const ByteReader& t = view.table_;
    if (!t.fits(0, 12) || t.u16_at(0) != 1) return std::nullopt;
    const std::uint16_t minor = t.u16_at(2);
    if (const std::uint16_t off = t.u16_at(4)) view.glyph_classes_ = ClassDef{t, off};
    if (const std::uint16_t off = t.u16_at(10)) view.mark_attach_classes_ = ClassDef{t, off};
    if (minor >= 2 && t.fits(12, 2)) {
        if (const std::size_t sets = t.u16_at(12); sets && t.fits(sets, 4) && t.u16_at(sets) == 1) {
            const std::size_t count = t.u16_at(sets + 2);
            if (t.fits(sets + 4, 4 * count))
                for (std::size_t i = 0; i < count; ++i) view.mark_sets_.push_back(sets + t.u32_at(sets + 4 + 4 * i));
        }
    }
    return view;
}

bool GdefView::in_mark_set(std::uint16_t set, std::uint16_t glyph) const {
    if (set >= mark_sets_.size()) return false;
    if (set < kept_mark_sets_.size() && kept_mark_sets_[set]) return kept_mark_sets_[set]->index(glyph).has_value();
    return Coverage{table_, mark_sets_[set]}.index(glyph).has_value();
}

std::optional<GsubView> GsubView::parse(std::span<const std::uint8_t> bytes) {
    GsubView view;
    view.table_ = ByteReader(bytes);
    const ByteReader& t = view.table_;
    if (!t.fits(0, 10) || t.u16_at(0) != 1 || t.u16_at(2) > 1) return std::nullopt;
    const std::size_t list = t.u16_at(8);
    if (list == 0) return view;  // no LookupList: no lookups
    if (!t.fits(list, 2)) return std::nullopt;
    const std::size_t count = t.u16_at(list);
    if (!t.fits(list + 2, 2 * count)) return std::nullopt;
    view.lookup_list_ = list;
    view.lookup_count_ = count;
    return view;
}

std::optional<LookupView> GsubView::lookup(std::size_t index) const {
    const ByteReader& t = table_;
    if (index >= lookup_count_) return std::nullopt;
    const std::uint16_t rel = t.u16_at(lookup_list_ + 2 + 2 * index);
    if (rel == 0) return std::nullopt;
    const std::size_t at = lookup_list_ + rel;
    if (!t.fits(at, 6)) return std::nullopt;
    LookupView view;
    view.type = t.u16_at(at);
    view.flags = t.u16_at(at + 2);
    const std::size_t count = t.u16_at(at + 4);
    if (!t.fits(at + 6, 2 * count)) return std::nullopt;
    if (view.flags & 0x0010) {
        if (!t.fits(at + 6 + 2 * count, 2)) return std::nullopt;
        view.mark_filtering_set = t.u16_at(at + 6 + 2 * count);
    }
    view.subtables.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t sub = at + t.u16_at(at + 6 + 2 * i);
        SubtableRef ref{view.type, sub};
        if (view.type == 7) {
            // ExtensionSubstFormat1: format, wrapped type, 32-bit offset.
            if (!t.fits(sub, 8) || t.u16_at(sub) != 1) {
                view.all_subtables_read = false;
                break;
            }
            ref.type = t.u16_at(sub + 2);
            const std::uint64_t target = sub + std::uint64_t{t.u32_at(sub + 4)};
            if (target >= t.size()) {
                view.all_subtables_read = false;
                break;
            }
            ref.offset = static_cast<std::size_t>(target);
        } else if (sub >= t.size()) {
            view.all_subtables_read = false;
            break;
        }
        view.subtables.push_back(ref);
    }
    view.has_context = std::any_of(view.subtables.begin(), view.subtables.end(),
                                   [](const SubtableRef& ref) { return ref.type == 5 || ref.type == 6; });
    view.reverse_only = !view.subtables.empty() &&
                        std::all_of(view.subtables.begin(), view.subtables.end(),
                                    [](const SubtableRef& ref) { return ref.type == 8; });
    return view;
}

}  // namespace qv::text::shaping
