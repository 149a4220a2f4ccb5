// The min-max quadtree of a height grid, on the CPU. Level 0 has one node per
// bilinear cell (the square between four neighbouring samples) of the grid
// padded to the next power of two in each axis; a node holds the lowest and
// highest of its cell's four corner heights, and nodes beyond the grid hold
// +inf and -inf, so they never bound anything. Each further level halves
// each axis (never below 1) and keeps the min and max of its 2 x 2 children,
// down to a single node: a tracer that skips a node whose maximum stays
// below its ray skips every cell under it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::render::terrain_minmax {

struct MinMaxLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Interleaved (min, max) per node, row-major.
    std::vector<float> min_max;
};

// The next power of two at or above n (n >= 1).
std::uint32_t padded_extent(std::uint32_t n) noexcept;

// The levels packed into one image, as the GPU pyramid stores them
// (minmax_pyramid.hpp): level 0 at the origin, levels 1 and up stacked in a
// column to its right; uncovered texels hold (+inf, -inf).
MinMaxLevel pack_levels(const std::vector<MinMaxLevel>& levels);

// The levels from 0 (finest) to the 1 x 1 root. Refused (Render error):
// a dimension below 2, heights of another count than width x height, or a
// height that is not finite.
Result<std::vector<MinMaxLevel>> build_minmax_levels(std::span<const float> heights, std::uint32_t width,
                                                     std::uint32_t height);

}  // namespace qv::render::terrain_minmax
