// An optional index of a glyph in its run, in four bytes: a positioned
// glyph names the glyph it is attached or joined to, and every walk over
// a span's glyphs reads those records, so an eight-byte index with a flag
// padded to sixteen would make each record a third larger. Reads and
// writes like std::optional<std::size_t>; runs hold fewer than 2^32 - 2
// glyphs (positioning refuses longer ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace qv::text::shaping {

class GlyphIndex {
public:
    constexpr GlyphIndex() noexcept = default;
    constexpr GlyphIndex(std::nullopt_t) noexcept {}
    // The largest index kept: a larger one (past the end of any run) reads
    // back as this one, still past the end.
    static constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max() - 1;

    constexpr GlyphIndex(std::size_t index) noexcept
        : stored_(static_cast<std::uint32_t>(index < kMax ? index : kMax)) {}
    constexpr GlyphIndex(const std::optional<std::size_t>& index) noexcept
        : stored_(index ? GlyphIndex(*index).stored_ : kNone) {}

    constexpr bool has_value() const noexcept { return stored_ != kNone; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr std::size_t operator*() const noexcept { return stored_; }
    constexpr std::size_t value_or(std::size_t fallback) const noexcept { return has_value() ? stored_ : fallback; }
    constexpr void reset() noexcept { stored_ = kNone; }
    constexpr operator std::optional<std::size_t>() const noexcept {
        return has_value() ? std::optional<std::size_t>(stored_) : std::nullopt;
    }

    friend constexpr bool operator==(GlyphIndex a, GlyphIndex b) noexcept { return a.stored_ == b.stored_; }
    friend constexpr bool operator==(GlyphIndex a, const std::optional<std::size_t>& b) noexcept {
        return a == GlyphIndex(b);
    }
    friend constexpr bool operator==(GlyphIndex a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend constexpr bool operator==(GlyphIndex a, std::size_t b) noexcept { return a.has_value() && a.stored_ == b; }

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t stored_ = kNone;
};

}  // namespace qv::text::shaping
