// The one point-sampling kernel behind resizing, grid resampling and
// reprojection: nearest or bilinear, over a band of 64-bit samples, with
// the rule that decides which source samples count.
//
// Sample coordinates put the centre of pixel (row r, column c) at exactly
// x = c, y = r; a caller holding a pixel-corner position (col, row) passes
// col − 0.5 and row − 0.5.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "geo/gis/resampling_method.hpp"

namespace qv::warp {

// Whether a source value counts under a band's nodata: every value without
// one (NaN included), any but NaN under a NaN nodata, and under a number
// any value that is not equal to it, so a NaN counts and poisons the sum.
bool usable_sample(double value, std::optional<double> nodata) noexcept;

// The sample of band `band` of a band-major buffer (value of band k, row r,
// column c at (k·height + r)·width + c) at (x, y), or nothing when no usable
// sample exists: a non-finite position, nearest outside the grid or on an
// unusable pixel, bilinear with no usable tap of positive weight. Bilinear
// renormalises over the taps that remain and never reads a tap of weight 0.
std::optional<double> sample_band(std::span<const double> values, std::size_t height, std::size_t width,
                                  std::size_t band, gis::ResamplingMethod method, double x, double y,
                                  std::optional<double> nodata) noexcept;

}  // namespace qv::warp
