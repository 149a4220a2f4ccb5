/*
 * Projects a tile onto one level, either up to a single ancestor or down to a clipped square of
 * descendants. Results go into a set, so calls for several tiles can share it and overlaps
 * collapse.
 */
#include "geo/height_tiles/fixed_lod.hpp"

#include <algorithm>
#include <cstdint>

namespace qv::geo::height_tiles {

void tiles_at_fixed_lod(std::uint32_t fixed_lod, std::uint32_t tiles_per_side, const TileId& tile,
                        std::unordered_set<TileId>& out) {
    if (tile.lod >= fixed_lod) {
        // The result is dereferenced unchecked, which relies on the branch condition that
        // fixed_lod is not above tile.lod.
        const TileId ancestor = *tile.ancestor_at(fixed_lod);
        if (ancestor.x < tiles_per_side && ancestor.y < tiles_per_side) out.insert(ancestor);
        return;
    }
    // Descendants span [x << d, (x + 1) << d) per axis; only the part below
    // tiles_per_side is walked. Past 32 levels apart only tile 0 can still
    // start inside the level.
    const std::uint32_t levels = fixed_lod - tile.lod;
    // Shifting a 64-bit value by 64 or more is undefined, hence the cut-off; UINT64_MAX then fails
    // the range test below.
    const auto first = [levels](std::uint32_t v) -> std::uint64_t {
        if (levels >= 32) return v == 0 ? 0 : UINT64_MAX;
        return std::uint64_t{v} << levels;
    };
    const auto span = [levels](std::uint64_t start) -> std::uint64_t {
        return levels >= 32 ? UINT64_MAX : start + (std::uint64_t{1} << levels);
    };
    const std::uint64_t x0 = first(tile.x);
    const std::uint64_t y0 = first(tile.y);
    if (x0 >= tiles_per_side || y0 >= tiles_per_side) return;
    // For x = 3 two levels up, the span is 12 to 16; with 14 tiles per side only 12 and 13 are
    // added.
    const std::uint64_t x_end = std::min<std::uint64_t>(span(x0), tiles_per_side);
    const std::uint64_t y_end = std::min<std::uint64_t>(span(y0), tiles_per_side);
    for (std::uint64_t y = y0; y < y_end; ++y)
        for (std::uint64_t x = x0; x < x_end; ++x)
            out.insert(TileId{fixed_lod, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
}

}  // namespace qv::geo::height_tiles
