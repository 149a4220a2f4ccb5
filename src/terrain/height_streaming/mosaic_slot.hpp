// Where a resident height tile lies in the height mosaic: the mosaic is a
// grid of equal square slots, named by column and row.
#pragma once

#include <cstdint>
#include <tuple>

#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::height_streaming {

struct MosaicSlot {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend bool operator==(const MosaicSlot&, const MosaicSlot&) = default;
};

// Whether both sides of a texture of tiles_x x tiles_y slots of tile_px
// texels fit the 32-bit texture size: a grid whose size wraps would place
// slots outside the texture it gets.
inline bool mosaic_sides_fit_u32(std::uint32_t tile_px, std::uint32_t tiles_x, std::uint32_t tiles_y) noexcept {
    constexpr std::uint64_t kMaxSide = 0xFFFFFFFFu;
    return std::uint64_t{tile_px} * tiles_x <= kMaxSide && std::uint64_t{tile_px} * tiles_y <= kMaxSide;
}

// One resident tile and its slot, as the page table publishes it.
struct ResidentPage {
    geo::height_tiles::TileId tile;
    MosaicSlot slot;

    friend bool operator==(const ResidentPage&, const ResidentPage&) = default;
};

// The order in which resident pages are listed and published: by level,
// then row, then column.
inline bool published_before(const ResidentPage& a, const ResidentPage& b) noexcept {
    return std::tie(a.tile.lod, a.tile.y, a.tile.x) < std::tie(b.tile.lod, b.tile.y, b.tile.x);
}

}  // namespace qv::terrain::height_streaming
