// Height tiles cut from a DEM held in memory: each tile is sampled
// bilinearly over its part of the terrain rectangle, with its first and last
// samples on its edges so that neighbouring tiles share their edge samples.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "geo/height_tiles/tile_reader.hpp"

namespace qv::geo::height_tiles {

class DemSliceHeightReader final : public HeightReader {
public:
    // `heights` holds width x height samples, row-major, first row at the
    // terrain's minimum y. An empty grid, or one whose sample count is not
    // width x height, is an InvalidArgument error.
    static Result<DemSliceHeightReader> create(std::vector<float> heights, std::uint32_t width,
                                               std::uint32_t height);

    // Never fails. The tile's rectangle is (extent / 2^lod) per axis from
    // the bounds' minimum corner; world positions outside the bounds take
    // the nearest edge sample of the DEM.
    Result<std::vector<float>> read_result(const WorldBounds& bounds, const TileId& tile, std::uint32_t columns,
                                           std::uint32_t rows, float extent_x, float extent_y) const override;

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }

private:
    DemSliceHeightReader(std::vector<float> heights, std::uint32_t width, std::uint32_t height)
        : heights_(std::move(heights)), width_(width), height_(height) {}

    std::vector<float> heights_;
    std::uint32_t width_;
    std::uint32_t height_;
};

}  // namespace qv::geo::height_tiles
