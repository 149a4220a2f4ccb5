// The name of a height or overlay tile: level of detail, column and row of a
// quadtree whose level 0 is one root tile and whose every level doubles the
// tiles per axis. Columns run along world x and rows along world z in a flat
// scheme; in the global scheme columns run east from -180 degrees and rows
// south from +90 degrees.
//
// A TileId is a plain value: nothing stops a caller from naming a tile
// outside its level (some wrapped layouts use such names on purpose).
// Code that needs a real quadtree tile asks in_quadtree() or check_global();
// every operation here stays well defined for any three numbers.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "foundation/core/error.hpp"

namespace qv::geo::height_tiles {

// The deepest level whose columns and rows all fit the 32-bit fields.
inline constexpr std::uint32_t kMaxTileLod = 31;

struct TileId {
    std::uint32_t lod = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend bool operator==(const TileId&, const TileId&) = default;
    // Ordered by lod, then x, then y: a stable order for sorted containers.
    friend auto operator<=>(const TileId&, const TileId&) = default;

    // The single tile of level 0.
    static constexpr TileId root() noexcept { return TileId{0, 0, 0}; }

    // Tiles per axis at `lod`: 2^lod (0 past kMaxTileLod, where a level no
    // longer fits the fields).
    static constexpr std::uint64_t tiles_per_side(std::uint32_t lod) noexcept {
        return lod <= kMaxTileLod ? std::uint64_t{1} << lod : 0;
    }

    // The level is at most kMaxTileLod and x and y lie inside it.
    constexpr bool in_quadtree() const noexcept {
        return lod <= kMaxTileLod && x < tiles_per_side(lod) && y < tiles_per_side(lod);
    }

    // The tile one level up (lod - 1, x / 2, y / 2); nothing for level 0.
    constexpr std::optional<TileId> parent() const noexcept {
        if (lod == 0) return std::nullopt;
        return TileId{lod - 1, x >> 1, y >> 1};
    }

    // The tile containing this one at the coarser or equal `level`; nothing
    // when `level` is finer than this tile.
    constexpr std::optional<TileId> ancestor_at(std::uint32_t level) const noexcept {
        if (level > lod) return std::nullopt;
        const std::uint32_t shift = lod - level;
        return TileId{level, shift_down(x, shift), shift_down(y, shift)};
    }

    // True when this tile lies strictly inside `coarser` (which is at a
    // lower level and contains it).
    constexpr bool is_descendant_of(const TileId& coarser) const noexcept {
        return coarser.lod < lod && ancestor_at(coarser.lod) == coarser;
    }
    constexpr bool is_ancestor_of(const TileId& finer) const noexcept { return finer.is_descendant_of(*this); }

    // Whether the tile has children that are still quadtree tiles.
    constexpr bool can_refine() const noexcept { return lod < kMaxTileLod; }

    // The four tiles one level down, in the order (2x, 2y), (2x + 1, 2y),
    // (2x, 2y + 1), (2x + 1, 2y + 1). Only meaningful when can_refine()
    // (the coordinates wrap otherwise).
    constexpr std::array<TileId, 4> children() const noexcept {
        const std::uint32_t cx = x << 1;
        const std::uint32_t cy = y << 1;
        return {TileId{lod + 1, cx, cy}, TileId{lod + 1, cx + 1, cy}, TileId{lod + 1, cx, cy + 1},
                TileId{lod + 1, cx + 1, cy + 1}};
    }

    // "TileId { lod: 3, x: 1, y: 2 }".
    std::string debug() const;

    // Nothing for a tile of the global quadtree; otherwise InvalidArgument
    // "global height tile LOD 32 exceeds 31" for a level past kMaxTileLod, or
    // "global height tile out of range: lod=2, x=4, y=0" for a column or row
    // outside its level.
    Result<void> check_global() const;

private:
    static constexpr std::uint32_t shift_down(std::uint32_t value, std::uint32_t shift) noexcept {
        return shift >= 32 ? 0 : value >> shift;
    }
};

std::ostream& operator<<(std::ostream& out, const TileId& tile);

struct TileIdHash {
    std::size_t operator()(const TileId& tile) const noexcept {
        // Mixes the three fields into 64 bits (a splitmix64 finish), so that
        // neighbouring tiles spread over the buckets.
        std::uint64_t h = (std::uint64_t{tile.lod} << 58) ^ (std::uint64_t{tile.x} << 29) ^ tile.y;
        h ^= h >> 30;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebULL;
        h ^= h >> 31;
        return static_cast<std::size_t>(h);
    }
};

}  // namespace qv::geo::height_tiles

template <>
struct std::hash<qv::geo::height_tiles::TileId> : qv::geo::height_tiles::TileIdHash {};
