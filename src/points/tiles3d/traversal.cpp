/*
 * Walks a tile tree from the root and collects the tiles whose projected geometric error is small
 * enough, or which have nothing finer below them. Each step multiplies the parent's world matrix
 * by the tile's own, measures the error from the centre of the transformed bounds, then lists the
 * tile, descends, or both. World matrix, refine mode and depth pass down as arguments, so the walk
 * changes only the output vector.
 */
#include "points/tiles3d/traversal.hpp"

#include <cmath>
#include <limits>

#include "foundation/json/record_texts.hpp"

namespace qv::points::tiles3d {

namespace {

foundation::math::DMat4 local_transform(const Tile& tile) {
    // A tile without a transform keeps its parent's frame.
    if (!tile.transform) return foundation::math::DMat4::identity();
    return foundation::math::DMat4{*tile.transform};
}

}  // namespace

Result<float, std::string> TilesetTraverser::screen_space_error(const Tile& tile, const BoundingVolume& world_bounds,
                                                                const foundation::math::DVec3& camera) const {
    auto center = world_bounds.center();
    if (!center.ok()) return unexpected(std::move(center).error());
    const double dx = center.value().x - camera.x;
    const double dy = center.value().y - camera.y;
    const double dz = center.value().z - camera.z;
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (distance < 0.001) return std::numeric_limits<float>::max();
    const float k = screen_height / (2.0f * std::tan(fov_y * 0.5f));
    // With the default k of about 1303.7, a geometric error of 10 at distance 100 gives about 130
    // and refines at threshold 16, while an error of 1 gives about 13 and does not.
    return foundation::json::nearest_float(static_cast<double>(k) * (static_cast<double>(tile.geometric_error) / distance));
}

Result<void, std::string> TilesetTraverser::traverse_tile(const Tile& tile, const foundation::math::DMat4& parent_transform,
                                                          TileRefine parent_refine, const foundation::math::DVec3& camera,
                                                          std::uint64_t depth, std::vector<VisibleTile>& out) const {
    // Depth max_depth is still visited, so the default 32 drops tiles from depth 33 on, without an
    // error.
    if (depth > max_depth) return {};
    const foundation::math::DMat4 world = foundation::math::multiply(parent_transform, local_transform(tile));
    const BoundingVolume bounds = tile.bounding_volume.transformed(world);
    auto sse = screen_space_error(tile, bounds, camera);
    if (!sse.ok()) return unexpected(std::move(sse).error());
    const TileRefine refine = tile.refine.value_or(parent_refine);
    const auto visit_children = [&](TileRefine mode) -> Result<void, std::string> {
        for (const Tile& child : tile.children) {
            auto visited = traverse_tile(child, world, mode, camera, depth + 1, out);
            // The first failure ends the walk, leaving earlier tiles in `out`; select_tiles then
            // discards them.
            if (!visited.ok()) return visited;
        }
        return {};
    };
    // The entry points into the caller's tree, which must outlive the result.
    const auto list = [&] { out.push_back(VisibleTile{bounds, &tile, world, depth, sse.value()}); };
    // A NaN threshold is never exceeded.
    if (sse.value() > sse_threshold && !tile.children.empty()) {
        // Under Add a tile is shown together with its children; otherwise the children stand in
        // for it.
        if (refine == TileRefine::Add && tile.content) list();
        return visit_children(refine);
    }
    if (tile.content) {
        list();
        return {};
    }
    // Empty tiles never stop the descent.
    return visit_children(refine);
}

Result<std::vector<VisibleTile>, std::string> TilesetTraverser::select_tiles(const Tile& root,
                                                                            const foundation::math::DVec3& camera) const {
    std::vector<VisibleTile> visible;
    auto walked = traverse_tile(root, foundation::math::DMat4::identity(), root.refine.value_or(TileRefine::Replace), camera, 0,
                                visible);
    if (!walked.ok()) return unexpected(std::move(walked).error());
    return visible;
}

}  // namespace qv::points::tiles3d
