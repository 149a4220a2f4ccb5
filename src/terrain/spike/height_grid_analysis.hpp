// Analyses of a row-major height grid (column i, row j at j * width + i;
// point (i, j) at (i * dx, j * dy)): marching-squares contour segments and
// finite-difference slope and aspect in degrees.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::terrain::spike {

struct ContourPolyline {
    std::vector<std::array<float, 2>> points;  // always one segment: two points
    float level = 0.0f;
};

// One polyline per crossed cell edge pair, in the order level, row, column;
// segments are not joined. A corner equal to the level counts as above it,
// a NaN corner as below. Errors (InvalidArgument): a length other than
// width * height, a side below 2, a spacing not above 0.
Result<std::vector<ContourPolyline>> contour_segments(std::span<const float> heights, std::uint32_t width,
                                                      std::uint32_t height, float dx, float dy,
                                                      std::span<const float> levels);

struct SlopeAspect {
    std::vector<float> slope;   // degrees, 0..90
    std::vector<float> aspect;  // degrees clockwise from decreasing row index, 0..360; 0 on flat ground
};

// Central differences inside, one-sided on the border. Errors
// (InvalidArgument): a length other than width * height, a side below 3, a
// spacing not above 0.
Result<SlopeAspect> compute_slope_aspect(std::span<const float> heights, std::uint32_t width, std::uint32_t height,
                                         float dx, float dy);

}  // namespace qv::terrain::spike
