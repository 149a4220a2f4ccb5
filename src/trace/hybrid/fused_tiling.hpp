// How a fused render cuts its work: the tile rectangles of one view, the
// tile size a view gets when it names none, and the few boxes that stand for
// the terrain in the fused scene's top-level tree. Host functions, no GPU.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "points/splat/bvh.hpp"
#include "trace/hybrid/half_blocks.hpp"

namespace qv::points::splat {
struct FusedTerrainDesc;
}

namespace qv::trace::hybrid::render_fused {

// Images above this many pixels are split into tiles of at most 1024 x 1024.
inline constexpr std::uint64_t kFusedSingleTilePixels = 1024ull * 1024ull;
inline constexpr std::uint32_t kFusedMaxTileSide = 1024;

// Row-major tiles covering the image exactly once, edge tiles clipped; a
// zero tile side counts as 1, an empty image gives no tiles.
std::vector<TileRect> fused_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t tile_width,
                                  std::uint32_t tile_height);

// The tile size of a view: the explicit one when given (refused, Render,
// when a side is 0 or larger than the image), else 1024 x 1024 at most for
// images above 1024 x 1024 pixels, else the whole image.
Result<std::pair<std::uint32_t, std::uint32_t>> fused_tile_size(
    std::uint32_t width, std::uint32_t height, std::optional<std::pair<std::uint32_t, std::uint32_t>> tile);

// At most 64 boxes bounding the terrain, in the terrain scene's frame
// (centred on the origin, y up): one per block of the finest min-max level
// with at most 8 x 8 blocks (the coarsest level when none has); each box is padded in y by a thousandth of its
// block's largest height plus one, so it encloses every traced height. The
// pyramid builder's refusal is returned unchanged.
Result<std::vector<points::splat::Aabb>> terrain_tiles(const points::splat::FusedTerrainDesc& terrain);

}  // namespace qv::trace::hybrid::render_fused
