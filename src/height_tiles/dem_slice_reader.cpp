/*
 * Resamples a height grid held in memory into tiles by bilinear interpolation. create checks that
 * the grid is not empty and that its sample count matches its dimensions, and read_result relies
 * on both when it indexes. Each output sample goes from tile position to world position, to a
 * fraction of the bounds, to a fractional grid row and column; positions outside the bounds take
 * the border heights.
 */
#include "height_tiles/dem_slice_reader.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace qv::height_tiles {

namespace {

// Clamped to [0, 1], with NaN (from non-finite bounds or extents) taken as 0
// so that it can never turn into a grid index.
float unit_clamp(float v) {
    // The negated test is what catches NaN, for which any ordering comparison is false; v <= 0.0f
    // would let it through.
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// The level's tile size: extent / 2^lod, in single precision like the rest
// of the tile geometry.
float dem_tile_size(float extent, std::uint32_t lod) {
    // An extent of 1000 at lod 2 gives 250. From lod 128 on, 2^lod is infinite in single precision
    // and a finite extent gives 0, so the cap at 255 changes no result and only keeps the int cast
    // in range.
    return extent / std::ldexp(1.0f, static_cast<int>(std::min<std::uint32_t>(lod, 255)));
}

}  // namespace

Result<DemSliceHeightReader> DemSliceHeightReader::create(std::vector<float> heights, std::uint32_t width,
                                                          std::uint32_t height) {
    if (width == 0 || height == 0)
        return unexpected(Error::invalid_argument("DEM must have at least one row and one column, got " +
                                                  std::to_string(width) + "x" + std::to_string(height)));
    // Widened before multiplying, since a 32-bit product of 65536 x 65536 would wrap to 0 and
    // match an empty vector.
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
    // Steps are one fewer than samples, so the last column lands on the tile's far edge. A single
    // column divides by 1 instead of 0 and samples the near edge.
    const float column_steps = static_cast<float>(columns > 1 ? columns - 1 : 1);
    const float row_steps = static_cast<float>(rows > 1 ? rows - 1 : 1);
    const float span_x = std::max(bounds.max_x - bounds.min_x, 0.000001f);
    const float span_y = std::max(bounds.max_y - bounds.min_y, 0.000001f);
    const float last_column = static_cast<float>(width_ - 1);
    const float last_row = static_cast<float>(height_ - 1);
    const auto at = [this](std::uint32_t r, std::uint32_t c) { return heights_[std::size_t{r} * width_ + c]; };

    std::vector<float> out;
    out.reserve(std::size_t{columns} * rows);
    for (std::uint32_t i = 0; i < rows; ++i) {
        const float world_y = oy + (static_cast<float>(i) / row_steps) * sy;
        const float fy = unit_clamp((world_y - bounds.min_y) / span_y) * last_row;
        const std::uint32_t r0 = static_cast<std::uint32_t>(std::floor(fy));
        // On the last row r0 + 1 would run past the grid; ty is 0 there, so reading the same row
        // twice leaves the height unchanged.
        const std::uint32_t r1 = std::min(r0 + 1, height_ - 1);
        const float ty = fy - static_cast<float>(r0);
        for (std::uint32_t j = 0; j < columns; ++j) {
            const float world_x = ox + (static_cast<float>(j) / column_steps) * sx;
            const float fx = unit_clamp((world_x - bounds.min_x) / span_x) * last_column;
            const std::uint32_t c0 = static_cast<std::uint32_t>(std::floor(fx));
            const std::uint32_t c1 = std::min(c0 + 1, width_ - 1);
            const float tx = fx - static_cast<float>(c0);
            // In a grid 5 samples wide, a position 30% across gives fx = 1.2, so columns 1 and 2
            // are mixed with weights 0.8 and 0.2.
            out.push_back(((1.0f - tx) * at(r1, c0) + tx * at(r1, c1)) * ty +
                          (tx * at(r0, c1) + (1.0f - tx) * at(r0, c0)) * (1.0f - ty));
        }
    }
    return out;
}

}  // namespace qv::height_tiles
