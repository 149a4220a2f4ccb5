#include "geo/height_tiles/dem_slice_reader.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace qv::geo::height_tiles {

namespace {

// Clamped to [0, 1], with NaN (from non-finite bounds or extents) taken as 0
// so that it can never turn into a grid index.
float unit_clamp(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// The level's tile size: extent / 2^lod, in single precision like the rest
// of the tile geometry.
float dem_tile_size(float extent, std::uint32_t lod) {
    return extent / std::ldexp(1.0f, static_cast<int>(std::min<std::uint32_t>(lod, 255)));
}

// Where a world coordinate falls between two DEM samples along one axis of
// `count` samples spread over [min, min + span].
struct DemAxisPosition {
    std::uint32_t below;
    std::uint32_t above;  // below + 1, or below at the last sample
    float fraction;       // from below towards above
};

DemAxisPosition dem_axis_position(float world, float min, float span, std::uint32_t count) {
    const float f = unit_clamp((world - min) / span) * static_cast<float>(count - 1);
    const auto below = static_cast<std::uint32_t>(std::floor(f));
    return DemAxisPosition{below, std::min(below + 1, count - 1), f - static_cast<float>(below)};
}

}  // namespace

Result<DemSliceHeightReader> DemSliceHeightReader::create(std::vector<float> heights, std::uint32_t width,
                                                          std::uint32_t height) {
    if (width == 0 || height == 0)
        return unexpected(Error::invalid_argument("DEM must have at least one row and one column, got " +
                                                  std::to_string(width) + "x" + std::to_string(height)));
    if (heights.size() != std::uint64_t{width} * height)
        return unexpected(Error::invalid_argument("DEM of " + std::to_string(width) + "x" + std::to_string(height) +
                                                  " samples holds " + std::to_string(heights.size())));
    return DemSliceHeightReader(std::move(heights), width, height);
}

Result<std::vector<float>> DemSliceHeightReader::read_result(const WorldBounds& bounds, const TileId& tile,
                                                             std::uint32_t columns, std::uint32_t rows,
                                                             float extent_x, float extent_y) const {
    const float sx = dem_tile_size(extent_x, tile.lod);
    const float sy = dem_tile_size(extent_y, tile.lod);
    const float ox = bounds.min_x + sx * static_cast<float>(tile.x);
    const float oy = bounds.min_y + sy * static_cast<float>(tile.y);
    const float column_steps = static_cast<float>(columns > 1 ? columns - 1 : 1);
    const float row_steps = static_cast<float>(rows > 1 ? rows - 1 : 1);
    const float span_x = std::max(bounds.max_x - bounds.min_x, 0.000001f);
    const float span_y = std::max(bounds.max_y - bounds.min_y, 0.000001f);
    const auto at = [this](std::uint32_t r, std::uint32_t c) { return heights_[std::size_t{r} * width_ + c]; };

    std::vector<float> out;
    out.reserve(std::size_t{columns} * rows);
    for (std::uint32_t i = 0; i < rows; ++i) {
        const float world_y = oy + (static_cast<float>(i) / row_steps) * sy;
        const DemAxisPosition r = dem_axis_position(world_y, bounds.min_y, span_y, height_);
        for (std::uint32_t j = 0; j < columns; ++j) {
            const float world_x = ox + (static_cast<float>(j) / column_steps) * sx;
            const DemAxisPosition c = dem_axis_position(world_x, bounds.min_x, span_x, width_);
            const float tx = c.fraction;
            const float ty = r.fraction;
            out.push_back(((1.0f - tx) * at(r.above, c.below) + tx * at(r.above, c.above)) * ty +
                          (tx * at(r.below, c.above) + (1.0f - tx) * at(r.below, c.below)) * (1.0f - ty));
        }
    }
    return out;
}

}  // namespace qv::geo::height_tiles
