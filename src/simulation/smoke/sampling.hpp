// Trilinear sampling of the smoke grids at a point in cell-index
// coordinates (the integer point (x, y, z) is that cell's centre). The point
// is clamped into the grid first, so a point outside reads the border; at
// an integer point the result is exactly the cell value; a NaN coordinate
// gives NaN. Inline: the advection sweeps call it several times per cell.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "simulation/smoke/records.hpp"

namespace qv::smoke::sampling {

namespace detail {

struct AxisSpan {
    std::size_t i0;
    std::size_t i1;
    float fraction;
};

// The two cells along one axis that a sample at `coordinate` blends, and
// the weight of the second.
inline AxisSpan axis_span(float coordinate, std::uint64_t size) {
    const float top = static_cast<float>(size - 1);
    // max then min: a NaN coordinate passes both unchanged.
    const float c = std::min(std::max(coordinate, 0.0f), top);
    const std::size_t i0 = std::isnan(c) ? 0 : static_cast<std::size_t>(std::floor(c));
    const std::size_t i1 = std::min<std::size_t>(i0 + 1, size - 1);
    return {i0, i1, c - static_cast<float>(i0)};
}

inline float lerp(float a, float b, float t) { return (b - a) * t + a; }

// `stride` values per cell, `component` the one read.
inline float sample(std::span<const float> grid, const Dims& dims, const Float3& position, std::size_t stride,
                    std::size_t component) {
    const AxisSpan x = axis_span(position[0], dims[0]);
    const AxisSpan y = axis_span(position[1], dims[1]);
    const AxisSpan z = axis_span(position[2], dims[2]);
    const std::size_t nx = dims[0];
    const std::size_t ny = dims[1];
    const auto at = [&](std::size_t ix, std::size_t iy, std::size_t iz) {
        return grid[(ix + nx * (iy + ny * iz)) * stride + component];
    };
    const float c00 = lerp(at(x.i0, y.i0, z.i0), at(x.i1, y.i0, z.i0), x.fraction);
    const float c10 = lerp(at(x.i0, y.i1, z.i0), at(x.i1, y.i1, z.i0), x.fraction);
    const float c01 = lerp(at(x.i0, y.i0, z.i1), at(x.i1, y.i0, z.i1), x.fraction);
    const float c11 = lerp(at(x.i0, y.i1, z.i1), at(x.i1, y.i1, z.i1), x.fraction);
    const float c0 = lerp(c00, c10, y.fraction);
    const float c1 = lerp(c01, c11, y.fraction);
    return lerp(c0, c1, z.fraction);
}

}  // namespace detail

// A scalar grid of dims[0]·dims[1]·dims[2] values, x fastest.
inline float sample_scalar(std::span<const float> grid, const Dims& dims, const Float3& position) {
    return detail::sample(grid, dims, position, 1, 0);
}

// Component 0, 1 or 2 of the interleaved velocity grid.
inline float sample_vector_component(std::span<const float> grid, const Dims& dims, const Float3& position,
                                     std::size_t component) {
    return detail::sample(grid, dims, position, 3, component);
}

}  // namespace qv::smoke::sampling
