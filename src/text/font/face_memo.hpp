// What shaping derives from a face's bytes and keeps for as long as the
// face lives: its layout tables read once, and the lookups already
// validated, so that every span and every call on the same chain does not
// pay for them again. Shared by all copies of a face; safe from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace qv::text::font {

class ParsedFace;

// The advances a face's memo has read so far, by glyph, for one span's
// many glyphs: asked without a call or a lock. None for a glyph not read
// yet (the face reads it).
struct KeptAdvances {
    const std::atomic<std::int64_t>* values = nullptr;  // by glyph; null: none kept
    std::uint32_t glyph_count = 0;

    std::optional<std::int32_t> find(std::uint16_t glyph) const {
        if (glyph >= glyph_count) return std::nullopt;
        const std::int64_t known = values[glyph].load(std::memory_order_relaxed);
        if (known == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        return static_cast<std::int32_t>(known);
    }
};

using TableBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class FaceMemo {
public:
    FaceMemo();
    ~FaceMemo();
    FaceMemo(const FaceMemo&) = delete;
    FaceMemo& operator=(const FaceMemo&) = delete;

    // Parsed faces not in use: one is handed to one user at a time (a
    // parsed face is not for two threads at once) and comes back after.
    std::unique_ptr<ParsedFace> take_idle_face();
    void return_idle_face(std::unique_ptr<ParsedFace> face);

    // The table `read` gives, read on first request only; null when the
    // face has none.
    TableBytes table(std::uint32_t tag, const std::function<std::optional<std::vector<std::uint8_t>>()>& read);

    // A glyph's unscaled advance as `read` gives it, read once per glyph;
    // a glyph without one is asked again (and fails again) every time.
    std::optional<std::int32_t> advance(std::uint16_t glyph, std::uint32_t glyph_count,
                                        const std::function<std::optional<std::int32_t>()>& read);
    // The advance already read, if it was: no call of a reader, no lock.
    std::optional<std::int32_t> known_advance(std::uint16_t glyph, std::uint32_t glyph_count) const {
        return known_advances(glyph_count).find(glyph);
    }

    // The same table for many glyphs (empty until one advance is read).
    KeptAdvances known_advances(std::uint32_t glyph_count) const {
        const AdvanceCache* cache = advance_cache_.load(std::memory_order_acquire);
        if (!cache || cache->glyph_count != glyph_count) return {};
        return {cache->values.get(), glyph_count};
    }

    // The glyph the face's character map gives a code point, if it was
    // kept: asked for every character of every call, so kept in a
    // direct-mapped table read without a lock. A slot holds one code point
    // at a time; a code point whose slot another holds is read again.
    std::optional<std::uint16_t> known_glyph(std::uint32_t codepoint) const {
        const std::uint64_t slot = glyphs_[codepoint % kGlyphSlots].load(std::memory_order_relaxed);
        if ((slot & kKeptGlyph) == 0 || (slot >> 32) != codepoint) return std::nullopt;
        return static_cast<std::uint16_t>(slot);
    }
    // The same with 0 for "not kept" (a kept 0 reads as 0 too).
    std::uint16_t known_glyph_or_0(std::uint32_t codepoint) const {
        const std::uint64_t slot = glyphs_[codepoint % kGlyphSlots].load(std::memory_order_relaxed);
        const bool kept = (slot & kKeptGlyph) != 0 && (slot >> 32) == codepoint;
        return kept ? static_cast<std::uint16_t>(slot) : std::uint16_t{0};
    }
    void keep_glyph(std::uint32_t codepoint, std::uint16_t glyph) {
        glyphs_[codepoint % kGlyphSlots].store((std::uint64_t{codepoint} << 32) | kKeptGlyph | glyph,
                                               std::memory_order_relaxed);
    }

    // Asked for every lookup of every shaping call: the GSUB and GPOS bits
    // are read here, without a call.
    bool lookup_validated(std::uint32_t table_tag, std::uint16_t lookup) const {
        const std::uint64_t bit = std::uint64_t{1} << (lookup % 64);
        if (table_tag == kGsubTag) return (validated_gsub_[lookup / 64].load(std::memory_order_acquire) & bit) != 0;
        if (table_tag == kGposTag) return (validated_gpos_[lookup / 64].load(std::memory_order_acquire) & bit) != 0;
        return other_lookup_validated(table_tag, lookup);
    }
    void set_lookup_validated(std::uint32_t table_tag, std::uint16_t lookup);

    // What the shaper derives from the face's tables and keeps for as long
    // as the face lives (its lookups' glyph sets and chosen lookups), made
    // by `make` on first request; this library does not look inside.
    std::shared_ptr<void> shaping_data(const std::function<std::shared_ptr<void>()>& make);

private:
    static constexpr std::size_t kGlyphSlots = 2048;
    static constexpr std::uint64_t kKeptGlyph = std::uint64_t{1} << 16;
    static constexpr std::uint32_t kGsubTag = 0x47535542;  // 'GSUB'
    static constexpr std::uint32_t kGposTag = 0x47504F53;  // 'GPOS'

    bool other_lookup_validated(std::uint32_t table_tag, std::uint16_t lookup) const;

    mutable std::mutex mutex_;
    std::map<std::uint32_t, TableBytes> tables_;
    std::set<std::pair<std::uint32_t, std::uint16_t>> validated_;
    // GSUB and GPOS lookups, asked about for every lookup of every call:
    // one bit each, read without the lock (a bit once set stays set).
    std::array<std::atomic<std::uint64_t>, 1024> validated_gsub_{};
    std::array<std::atomic<std::uint64_t>, 1024> validated_gpos_{};
    // Code point (high 32 bits), kKeptGlyph, glyph (low 16); 0: empty.
    std::array<std::atomic<std::uint64_t>, kGlyphSlots> glyphs_{};
    // One idle face handed over in one atomic step, without the lock: a
    // thread shaping call after call (a word each) takes and returns the
    // same face every call. The rest wait in idle_faces_.
    std::atomic<ParsedFace*> spare_face_{nullptr};
    std::vector<std::unique_ptr<ParsedFace>> idle_faces_;
    std::vector<std::optional<std::int32_t>> advances_;
    // Advances read without the lock (one per glyph of every call): made
    // once for the face's glyph count, never freed before the memo.
    struct AdvanceCache {
        std::uint32_t glyph_count = 0;
        std::unique_ptr<std::atomic<std::int64_t>[]> values;  // kUnknownAdvance until read
    };
    std::atomic<AdvanceCache*> advance_cache_{nullptr};
    std::shared_ptr<void> shaping_data_;
};

}  // namespace qv::text::font
