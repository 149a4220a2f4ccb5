// The one point-sampling kernel behind resizing, grid resampling and
// reprojection: nearest or bilinear, over a band of 64-bit samples, with
// the rule that decides which source samples count.
//
// Sample coordinates put the centre of pixel (row r, column c) at exactly
// x = c, y = r; a caller holding a pixel-corner position (col, row) passes
// col − 0.5 and row − 0.5.
//
// Defined here, so that the pixel loops inline it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "geo/gis/resampling_method.hpp"

namespace qv::geo::warp {

namespace sample_band_detail {

// round() result as a signed 64-bit index, saturated; callers have refused NaN.
inline std::int64_t saturating_index(double value) noexcept {
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

inline bool inside(std::int64_t index, std::size_t extent) noexcept {
    return index >= 0 && static_cast<std::uint64_t>(index) < extent;
}

}  // namespace sample_band_detail

// Whether a source value counts under a band's nodata: every value without
// one (NaN included), any but NaN under a NaN nodata, and under a number
// any value that is not equal to it, so a NaN counts and poisons the sum.
inline bool usable_sample(double value, std::optional<double> nodata) noexcept {
    if (!nodata) return true;
    if (std::isnan(*nodata)) return !std::isnan(value);
    return !(value == *nodata);
}

// The sample of band `band` of a band-major buffer (value of band k, row r,
// column c at (k·height + r)·width + c) at (x, y), or nothing when no usable
// sample exists: a non-finite position, nearest outside the grid or on an
// unusable pixel, bilinear with no usable tap of positive weight. Bilinear
// renormalises over the taps that remain and never reads a tap of weight 0.
inline std::optional<double> sample_band(std::span<const double> values, std::size_t height, std::size_t width,
                                         std::size_t band, gis::ResamplingMethod method, double x, double y,
                                         std::optional<double> nodata) noexcept {
    using sample_band_detail::inside;
    using sample_band_detail::saturating_index;
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const std::size_t plane = band * height;
    const auto at = [&](std::int64_t row, std::int64_t col) {
        return values[(plane + static_cast<std::size_t>(row)) * width + static_cast<std::size_t>(col)];
    };
    if (method == gis::ResamplingMethod::Nearest) {
        // std::round takes halves away from zero: −0.5 is column −1.
        const std::int64_t col = saturating_index(std::round(x));
        const std::int64_t row = saturating_index(std::round(y));
        if (!inside(col, width) || !inside(row, height)) return std::nullopt;
        const double v = at(row, col);
        if (!usable_sample(v, nodata)) return std::nullopt;
        return v;
    }
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const double tx = x - fx;
    const double ty = y - fy;
    const std::int64_t x0 = saturating_index(fx);
    const std::int64_t y0 = saturating_index(fy);
    struct Tap {
        std::int64_t col;
        std::int64_t row;
        double weight;
    };
    // A neighbour one past the 64-bit range is outside any grid; saturating
    // keeps the sum from wrapping into it.
    const std::int64_t x1 = x0 == std::numeric_limits<std::int64_t>::max() ? x0 : x0 + 1;
    const std::int64_t y1 = y0 == std::numeric_limits<std::int64_t>::max() ? y0 : y0 + 1;
    const Tap taps[] = {
        {x0, y0, (1 - tx) * (1 - ty)},
        {x1, y0, tx * (1 - ty)},
        {x0, y1, (1 - tx) * ty},
        {x1, y1, tx * ty},
    };
    double sum = 0;
    double total = 0;
    for (const Tap& tap : taps) {
        if (!(tap.weight > 0)) continue;
        if (!inside(tap.col, width) || !inside(tap.row, height)) continue;
        const double v = at(tap.row, tap.col);
        if (!usable_sample(v, nodata)) continue;
        sum += tap.weight * v;
        total += tap.weight;
    }
    if (total > 0) return sum / total;
    return std::nullopt;
}

}  // namespace qv::geo::warp
