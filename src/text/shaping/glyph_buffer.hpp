// The substitution buffer while lookups work on it in place: a gap buffer
// whose gap follows the position being worked on, so removing or inserting
// glyphs there moves only the glyphs between the gap and that place, not
// the rest of the text. Indexing is as in a plain sequence.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/shaping/gsub_apply.hpp"

namespace qv::text::shaping {

class GlyphBuffer {
public:
    explicit GlyphBuffer(std::vector<Glyph> glyphs)
        : data_(std::move(glyphs)), gap_begin_(data_.size()), gap_end_(data_.size()) {}

    std::size_t size() const noexcept { return data_.size() - (gap_end_ - gap_begin_); }
    Glyph& operator[](std::size_t i) noexcept { return data_[i < gap_begin_ ? i : i + (gap_end_ - gap_begin_)]; }
    const Glyph& operator[](std::size_t i) const noexcept {
        return data_[i < gap_begin_ ? i : i + (gap_end_ - gap_begin_)];
    }

    // The first position from i whose glyph `pred` takes, else size():
    // the glyphs before the gap, then those after it, each walked as an
    // array (the skips of a pass ask this at most glyphs).
    template <class Pred>
    std::size_t find_from(std::size_t i, Pred pred) const {
        const std::size_t gap = gap_end_ - gap_begin_;
        const Glyph* const first = data_.data();
        if (i < gap_begin_) {
            const Glyph* const found = std::find_if(first + i, first + gap_begin_, pred);
            if (found != first + gap_begin_) return static_cast<std::size_t>(found - first);
            i = gap_begin_;
        }
        const Glyph* const last = first + data_.size();
        const Glyph* const found = std::find_if(first + i + gap, last, pred);
        return found == last ? size() : static_cast<std::size_t>(found - first) - gap;
    }
    // At least one above every serial the buffer has held: unique.
    std::uint64_t next_serial() const noexcept { return largest_serial() + 1; }
    // Glyphs put in by replacements so far: no glyph has moved further
    // towards the end than the growth of this count.
    std::uint64_t inserted() const noexcept { return inserted_; }

    void erase(std::size_t i) {
        (void)largest_serial();  // found while the glyph is still held
        move_gap(i);
        data_[gap_end_] = Glyph(0, 0);  // drop its lists
        ++gap_end_;
    }

    // Replaces the glyph at i by `glyphs`.
    void replace(std::size_t i, std::vector<Glyph> glyphs) {
        erase(i);
        if (gap_end_ - gap_begin_ < glyphs.size()) grow(glyphs.size());
        inserted_ += glyphs.size();
        for (Glyph& g : glyphs) {
            largest_serial_ = std::max(largest_serial_, g.serial);
            data_[gap_begin_++] = std::move(g);
        }
    }

    std::vector<Glyph> take() && {
        move_gap(size());
        data_.resize(gap_begin_, Glyph(0, 0));
        return std::move(data_);
    }

private:
    // Most passes over a buffer (a chain context lookup's over the whole
    // text) remove and insert nothing: the serials are read for the
    // largest only when one is first asked for or a glyph first leaves.
    std::uint64_t largest_serial() const noexcept {
        if (!serial_known_) {
            for (const Glyph& g : data_) largest_serial_ = std::max(largest_serial_, g.serial);
            serial_known_ = true;
        }
        return largest_serial_;
    }

    void move_gap(std::size_t i) {
        if (gap_begin_ == gap_end_) {  // an empty gap moves without moving glyphs
            gap_begin_ = gap_end_ = i;
            return;
        }
        while (gap_begin_ > i) data_[--gap_end_] = std::move(data_[--gap_begin_]);
        while (gap_begin_ < i) data_[gap_begin_++] = std::move(data_[gap_end_++]);
    }

    void grow(std::size_t at_least) {
        const std::size_t extra = std::max(at_least, std::max<std::size_t>(size(), 16));
        std::vector<Glyph> grown;
        grown.reserve(data_.size() + extra);
        for (std::size_t i = 0; i < gap_begin_; ++i) grown.push_back(std::move(data_[i]));
        for (std::size_t i = 0; i < (gap_end_ - gap_begin_) + extra; ++i) grown.emplace_back(0, 0);
        for (std::size_t i = gap_end_; i < data_.size(); ++i) grown.push_back(std::move(data_[i]));
        gap_end_ = gap_begin_ + (gap_end_ - gap_begin_) + extra;
        data_ = std::move(grown);
    }

    std::vector<Glyph> data_;
    std::size_t gap_begin_;
    std::size_t gap_end_;
    mutable std::uint64_t largest_serial_ = 0;
    mutable bool serial_known_ = false;
    std::uint64_t inserted_ = 0;
};

// The in-place work on the gap buffer behind apply_lookup_at and
// apply_chain_context. apply_lookup_in gives the positions from `position`
// at which a pass goes on (0 when the glyph there was removed and its
// successor took its place); none when nothing applied.
Result<std::optional<std::size_t>, TextError> apply_lookup_in(const GsubContext& context, std::size_t lookup_index,
                                                              const LookupView& lookup, GlyphBuffer& buffer,
                                                              std::size_t position, int depth);
// The position after the applied rule's input, as its nested lookups left
// it; none when no rule applied.
Result<std::optional<std::size_t>, TextError> apply_chain_context_in(const GsubContext& context,
                                                                     const GlyphFilter& filter, std::size_t subtable,
                                                                     GlyphBuffer& buffer, std::size_t position,
                                                                     int depth, bool chained = true,
                                                                     const CoverageIndex* first_coverage = nullptr,
                                                                     const std::array<std::optional<ClassIndex>, 3>*
                                                                         kept_classes = nullptr);

}  // namespace qv::text::shaping
