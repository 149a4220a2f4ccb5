// Tile selection by screen-space error: how large a tile's geometric error
// would appear on a fixed reference screen from a camera position, refining
// where it is too large. Nothing is culled by view direction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "points/tiles3d/tile.hpp"

namespace qv::points::tiles3d {

struct VisibleTile {
    BoundingVolume world_bounds;
    const Tile* tile = nullptr;  // in the tree the walk was given
    foundation::math::DMat4 world_transform;
    std::uint64_t depth = 0;
    float sse = 0.0f;
};

struct TilesetTraverser {
    std::uint64_t max_depth = 32;
    float screen_height = 1080.0f;
    float fov_y = 0.7853982f;
    float sse_threshold = 16.0f;

    // The largest finite float when the camera is within a millimetre of the
    // centre of `world_bounds`; otherwise k · error / distance with
    // k = screen_height / (2 tan(fov_y / 2)) in single precision. Fails only
    // for a region whose centre cannot be converted.
    Result<float, std::string> screen_space_error(const Tile& tile, const BoundingVolume& world_bounds,
                                                  const foundation::math::DVec3& camera) const;

    // Appends the selected tiles of `tile`'s subtree to `out`, depth-first,
    // each tile before its descendants, siblings in document order. The
    // recursion is at most max_depth + 1 deep, and never deeper than the
    // document's nesting, which its reader limits.
    Result<void, std::string> traverse_tile(const Tile& tile, const foundation::math::DMat4& parent_transform,
                                            TileRefine parent_refine, const foundation::math::DVec3& camera, std::uint64_t depth,
                                            std::vector<VisibleTile>& out) const;
    // The walk of a whole tree: from `root` with the identity as the parent
    // transform, at depth 0, the root's own mode as its parent's (REPLACE
    // when it has none).
    Result<std::vector<VisibleTile>, std::string> select_tiles(const Tile& root, const foundation::math::DVec3& camera) const;
};

}  // namespace qv::points::tiles3d
