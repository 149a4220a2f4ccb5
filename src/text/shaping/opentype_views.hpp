// The engine's own reader of GSUB and GDEF bytes: coverage and class
// tables, the GDEF classes and mark glyph sets, and lookups with their
// subtables (extensions resolved). Views borrow the table bytes.
//
// Acceptance: a GSUB view exists when the table has a version 1.x header
// whose LookupList count and offset array lie inside the table. Anything a
// view cannot read further down (a subtable offset past the table, a
// truncated coverage or array) reads as absent, which the lookups treat as
// "not applied", never as an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "text/shaping/byte_reader.hpp"

namespace qv::text::shaping {

// A Coverage table at an offset of a table; a broken one covers nothing.
struct Coverage {
    ByteReader table;
    std::size_t offset = 0;
    // Whether the format and arrays lie inside the table.
    bool readable() const;
    std::optional<std::uint16_t> index(std::uint16_t glyph) const;
    // Its glyphs or ranges as stated (0 for an unreadable one): the work of
    // reading it whole.
    std::size_t entry_count() const { return readable() ? table.u16_at(offset + 2) : 0; }
};

// A Coverage table's answers kept by glyph id: one load where
// Coverage::index searches. Made only for a table whose entries are in
// strictly increasing order (there a search finds exactly the listed
// glyphs, so both give the same answer) and whose glyphs lie within a
// bounded span.
class CoverageIndex {
public:
    // None when the table is unreadable, lists no glyph, is out of order,
    // or spans more than `max_span` glyph ids. A default-made one covers
    // nothing.
    // `presence_only`: for a caller that asks only whether a glyph is
    // listed (a context subtable's first input coverage of the third
    // format): a list that names a glyph twice, in order otherwise, is kept
    // too (the search still finds every listed glyph); the index such a
    // glyph is given may differ from the search's.
    static std::optional<CoverageIndex> of(const Coverage& coverage, std::size_t max_span,
                                           bool presence_only = false);

    std::optional<std::uint16_t> index(std::uint16_t glyph) const noexcept {
        const int k = find(glyph);
        return k < 0 ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(k));
    }
    // The same as a plain integer, -1 for none: for callers that test it at
    // once, where an optional made and read back goes through memory.
    int find(std::uint16_t glyph) const noexcept {
        const std::size_t slot = static_cast<std::size_t>(glyph) - first_;  // wraps below the first glyph
        if (glyph < first_ || slot >= slots_.size() || slots_[slot] == kAbsent) return -1;
        return slots_[slot];
    }
    // The glyph ids it keeps an answer for, and the memory that takes.
    std::size_t span() const noexcept { return slots_.size(); }
    std::size_t bytes() const noexcept { return slots_.size() * sizeof(std::uint16_t); }

private:
    static constexpr std::uint16_t kAbsent = 0xFFFF;
    std::uint16_t first_ = 0;
    std::vector<std::uint16_t> slots_;
};

// A ClassDef table; glyphs it does not list, and every glyph of a broken
// one, have class 0.
struct ClassDef {
    ByteReader table;
    std::size_t offset = 0;
    std::uint16_t class_of(std::uint16_t glyph) const;
    // Its classes or ranges as stated (0 where the count does not read).
    std::size_t entry_count() const;
    // Every glyph's class up to the last one listed, by glyph id: one
    // index where class_of searches.
    std::vector<std::uint16_t> dense() const;
};

// A ClassDef table's classes kept by glyph id (as `dense` gives them): one
// load where class_of searches. Made only where `dense` can stand for the
// table and is at most `max_span` glyph ids long.
class ClassIndex {
public:
    static std::optional<ClassIndex> of(const ClassDef& classes, std::size_t max_span);

    std::uint16_t class_of(std::uint16_t glyph) const noexcept {
        return glyph < classes_.size() ? classes_[glyph] : std::uint16_t{0};
    }
    std::size_t span() const noexcept { return classes_.size(); }
    std::size_t bytes() const noexcept { return classes_.size() * sizeof(std::uint16_t); }

private:
    std::vector<std::uint16_t> classes_;
};

class GdefView {
public:
    static std::optional<GdefView> parse(std::span<const std::uint8_t> table);
    // The same, its glyph classes also kept by glyph id: for a view kept
    // with its face, which every lookup of every span asks.
    static std::optional<GdefView> parse_kept(std::span<const std::uint8_t> table);

    const std::optional<ClassDef>& glyph_classes() const noexcept { return glyph_classes_; }
    // The glyph's class (0 when the table has no class definition).
    std::uint16_t glyph_class(std::uint16_t glyph) const {
        if (!dense_classes_.empty() || !glyph_classes_)
            return glyph < dense_classes_.size() ? dense_classes_[glyph] : std::uint16_t{0};
        return glyph_classes_->class_of(glyph);
    }
    const std::optional<ClassDef>& mark_attach_classes() const noexcept { return mark_attach_classes_; }
    // The glyph's mark attachment class; the table must have them.
    std::uint16_t mark_attach_class(std::uint16_t glyph) const {
        return kept_attach_classes_ ? kept_attach_classes_->class_of(glyph) : mark_attach_classes_->class_of(glyph);
    }
    // False for a set index past the font's sets.
    bool in_mark_set(std::uint16_t set, std::uint16_t glyph) const;

private:
    ByteReader table_{{}};
    std::optional<ClassDef> glyph_classes_;
    std::optional<ClassDef> mark_attach_classes_;
    std::vector<std::size_t> mark_sets_;  // coverage offsets
    std::vector<std::uint16_t> dense_classes_;  // parse_kept only
    // parse_kept only, where they can stand for their tables (else searched).
    std::optional<ClassIndex> kept_attach_classes_;
    std::vector<std::optional<CoverageIndex>> kept_mark_sets_;  // by set, or empty
};

struct SubtableRef {
    std::uint16_t type = 0;     // extensions resolved to the wrapped type
    std::size_t offset = 0;     // from the start of the table
};

struct LookupView {
    std::uint16_t type = 0;  // as written (7 for extensions)
    std::uint16_t flags = 0;
    std::optional<std::uint16_t> mark_filtering_set;
    // In order; stops before the first subtable that cannot be read.
    std::vector<SubtableRef> subtables;
    bool all_subtables_read = true;
    // Of the subtables read, found once with them (every pass of the
    // lookup picks its way by them): whether one is a context or chained
    // context subtable, and whether there are some and all are reverse
    // chaining ones.
    bool has_context = false;
    bool reverse_only = false;
};

class GsubView {
public:
    static std::optional<GsubView> parse(std::span<const std::uint8_t> table);

    ByteReader table() const noexcept { return table_; }
    std::size_t lookup_count() const noexcept { return lookup_count_; }
    // None when the lookup's offset, header, subtable offsets or mark
    // filtering set do not fit.
    std::optional<LookupView> lookup(std::size_t index) const;

private:
    ByteReader table_{{}};
    std::size_t lookup_list_ = 0;
    std::size_t lookup_count_ = 0;
};

}  // namespace qv::text::shaping
