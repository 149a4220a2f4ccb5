// An optional index in four bytes: of a glyph in its run (the glyph a
// positioned glyph is attached or joined to), of a face in the chain (a
// character's). Every walk over a text's characters or a span's glyphs
// reads the records holding them, and an eight-byte index with its flag,
// padded to sixteen, made each record a third larger. Reads and writes
// like std::optional<std::size_t>; an index past kMax (past the end of any
// run or chain: the entry refuses texts and runs that long) reads back as
// kMax.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace qv::text::shaping {

class CompactIndex {
public:
    constexpr CompactIndex() noexcept = default;
    constexpr CompactIndex(std::nullopt_t) noexcept {}
    // The largest index kept.
    static constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max() - 1;

    constexpr CompactIndex(std::size_t index) noexcept
        : stored_(static_cast<std::uint32_t>(index < kMax ? index : kMax)) {}
    constexpr CompactIndex(const std::optional<std::size_t>& index) noexcept
        : stored_(index ? CompactIndex(*index).stored_ : kNone) {}

    constexpr bool has_value() const noexcept { return stored_ != kNone; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr std::size_t operator*() const noexcept { return stored_; }
    constexpr std::size_t value_or(std::size_t fallback) const noexcept { return has_value() ? stored_ : fallback; }
    constexpr void reset() noexcept { stored_ = kNone; }
    constexpr operator std::optional<std::size_t>() const noexcept {
        return has_value() ? std::optional<std::size_t>(stored_) : std::nullopt;
    }

    friend constexpr bool operator==(CompactIndex a, CompactIndex b) noexcept { return a.stored_ == b.stored_; }
    friend constexpr bool operator==(CompactIndex a, const std::optional<std::size_t>& b) noexcept {
        return a == CompactIndex(b);
    }
    friend constexpr bool operator==(CompactIndex a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend constexpr bool operator==(CompactIndex a, std::size_t b) noexcept { return a.has_value() && a.stored_ == b; }

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t stored_ = kNone;
};

}  // namespace qv::text::shaping
