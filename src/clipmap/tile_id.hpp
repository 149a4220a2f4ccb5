// The name of a height tile: level of detail, column and row of the
// quadtree. Rows count from the north (y = 0 at +90 degrees) and columns from
// -180 degrees in the global scheme.
#pragma once

#include <cstdint>

namespace qv::clipmap {

struct TileId {
    std::uint32_t lod = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    bool operator==(const TileId&) const = default;
};

}  // namespace qv::clipmap
