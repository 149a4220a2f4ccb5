// For every lookup of a GSUB or GPOS table, the glyphs at which it can
// apply: those its subtables' first coverage lists. A pass asks this set
// before it reads any subtable, so a lookup costs a bit test at a glyph it
// cannot touch instead of a coverage search per subtable. A lookup whose
// subtables cannot all be read this way is tried at every glyph, as
// before, so that its errors and its work budget stay the same.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "text/shaping/opentype_views.hpp"

namespace qv::text::shaping {

// Three 64-bit masks of a glyph collection: bit (id >> s) & 63 of mask s
// for s = 0, 4, 9. Two collections with a common glyph share a bit in every
// mask, so digests that do not answer "none in common" at once, without
// visiting either collection: a lookup none of whose glyphs the buffer can
// hold is passed by in a few instructions.
class GlyphDigest {
public:
    static GlyphDigest full() noexcept {
        GlyphDigest d;
        d.masks_.fill(~std::uint64_t{0});
        return d;
    }
    // Spelled out mask by mask (as in may_hold): every glyph of every span
    // is added, and the loop form was not unrolled.
    [[gnu::always_inline]] void add(std::uint16_t glyph) noexcept {
        masks_[0] |= std::uint64_t{1} << ((glyph >> kShifts[0]) & 63u);
        masks_[1] |= std::uint64_t{1} << ((glyph >> kShifts[1]) & 63u);
        masks_[2] |= std::uint64_t{1} << ((glyph >> kShifts[2]) & 63u);
    }
    void add_range(std::uint16_t first, std::uint16_t last) noexcept {
        for (std::size_t k = 0; k < kShifts.size(); ++k) {
            const unsigned a = first >> kShifts[k], b = last >> kShifts[k];
            if (b - a >= 63) {
                masks_[k] = ~std::uint64_t{0};
                continue;
            }
            // The bits a..b (at most 63 of them), wrapping past 63.
            const std::uint64_t run = (std::uint64_t{1} << (b - a + 1)) - 1;
            masks_[k] |= std::rotl(run, static_cast<int>(a & 63u));
        }
    }
    // The glyphs of both collections.
    void add_digest(const GlyphDigest& other) noexcept {
        for (std::size_t k = 0; k < masks_.size(); ++k) masks_[k] |= other.masks_[k];
    }
    // Asked at glyphs of every pass, like add: kept inline.
    [[gnu::always_inline]] bool may_hold(std::uint16_t glyph) const noexcept {
        return ((masks_[0] >> ((glyph >> kShifts[0]) & 63u)) & (masks_[1] >> ((glyph >> kShifts[1]) & 63u)) &
                (masks_[2] >> ((glyph >> kShifts[2]) & 63u)) & 1u) != 0;
    }
    bool may_share_with(const GlyphDigest& other) const noexcept {
        return (masks_[0] & other.masks_[0]) != 0 && (masks_[1] & other.masks_[1]) != 0 &&
               (masks_[2] & other.masks_[2]) != 0;
    }

private:
    static constexpr std::array<unsigned, 3> kShifts = {0, 4, 9};
    std::array<std::uint64_t, 3> masks_{};
};

// Every pass reads a set's first bytes (whether it holds every glyph, its
// digest, its words) before anything else, most often nothing else: they
// share one cache line, and the per-subtable data follows on the next.
class alignas(64) GlyphSet {
public:
    static GlyphSet every_glyph() {
        GlyphSet set;
        set.every_ = true;
        return set;
    }

    // Asked at every glyph of every pass: kept inline even inside large
    // passes, where a call costs more than the test.
    [[gnu::always_inline]] bool contains(std::uint16_t glyph) const noexcept {
        if (every_) return true;
        const std::size_t word = glyph >> 6;
        return word < bits_.size() && ((bits_[word] >> (glyph & 63)) & 1u) != 0;
    }
    bool every() const noexcept { return every_; }
    // The set's bits for a loop over many glyphs, read once (a set of
    // every glyph has none: ask every() first).
    class Bits {
    public:
        explicit Bits(std::span<const std::uint64_t> words) noexcept : words_(words.data()), count_(words.size()) {}
        // (The id widened first: shifted as 16 bits, it took one more
        // instruction at every glyph a skip passes.)
        [[gnu::always_inline]] bool holds(std::uint16_t glyph) const noexcept {
            const std::uint32_t id = glyph;
            const std::size_t word = id >> 6;
            return word < count_ && ((words_[word] >> (id & 63u)) & 1u) != 0;
        }

    private:
        const std::uint64_t* words_;
        std::size_t count_;
    };
    Bits bits() const noexcept { return Bits(bits_); }
    // The set's glyphs as bits (glyph g: bit g % 64 of word g / 64); none
    // for a set of every glyph.
    std::span<const std::uint64_t> words() const noexcept { return bits_; }
    // Full for a set of every glyph.
    const GlyphDigest& digest() const noexcept { return digest_; }
    // The digest of the k-th subtable's first coverage (extensions
    // unwrapped): a glyph outside it starts nothing in that subtable. Full
    // for a subtable tried everywhere.
    const GlyphDigest& subtable_digest(std::size_t k) const noexcept {
        static const GlyphDigest full = GlyphDigest::full();
        return k < subtable_digests_.size() ? subtable_digests_[k] : full;
    }

    // For the k-th subtable of a GSUB lookup, where each way it applies
    // needs a glyph after the first (neither ignored nor merged): the
    // digest of the glyphs that can stand there. Where that glyph is
    // outside it, or there is none, the subtable does nothing. Kept for
    // ligature subtables each of whose ligatures has two components or
    // more and each of whose ligature sets reads well (their second
    // components), and for context and chained context subtables each of
    // whose rules has a second input or a lookahead element (what those
    // first elements match). Null for every other subtable.
    const GlyphDigest* subtable_second_digest(std::size_t k) const noexcept {
        return k < subtable_seconds_.size() && subtable_seconds_[k] ? &*subtable_seconds_[k] : nullptr;
    }

    // The k-th subtable's first coverage kept by glyph id, where it was
    // kept (GSUB subtables and GPOS contextual ones, in order, within a
    // span and a size cap); none:
    // search the coverage table.
    const CoverageIndex* subtable_coverage(std::size_t k) const noexcept {
        return k < subtable_coverages_.size() && subtable_coverages_[k] ? &*subtable_coverages_[k] : nullptr;
    }

    // A class-based (format 2) context subtable's class definitions
    // (backtrack, input, lookahead) kept by glyph id, where kept; none
    // for another subtable, or a table searched instead.
    const std::array<std::optional<ClassIndex>, 3>* subtable_classes(std::size_t k) const noexcept {
        return k < subtable_classes_.size() ? subtable_classes_[k].get() : nullptr;
    }

private:
    friend class GlyphSetBuilder;
    bool every_ = false;
    std::vector<std::uint64_t> bits_;
    GlyphDigest digest_ = GlyphDigest::full();
    std::vector<GlyphDigest> subtable_digests_;
    std::vector<std::optional<GlyphDigest>> subtable_seconds_;      // aligned with subtable_digests_
    std::vector<std::optional<CoverageIndex>> subtable_coverages_;  // aligned with subtable_digests_
    // Likewise, for class-based context subtables only (null for others).
    std::vector<std::shared_ptr<const std::array<std::optional<ClassIndex>, 3>>> subtable_classes_;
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

}  // namespace qv::text::shaping
