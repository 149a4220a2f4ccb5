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

namespace qv::simulation::smoke::sampling {

namespace detail {

struct AxisSpan {
    std::size_t i0;
    std::size_t i1;
    float fraction;
};

// The two cells along one axis that a sample at `coordinate` blends, and
// the weight of the second.
[[gnu::always_inline]] inline AxisSpan axis_span(float coordinate, std::uint64_t size) {
    const float top = static_cast<float>(size - 1);
    // max then min: a NaN coordinate passes both unchanged.
    const float c = std::min(std::max(coordinate, 0.0f), top);
    // c >= 0 here, so truncation is the floor (and needs no library call).
    const std::size_t i0 = std::isnan(c) ? 0 : static_cast<std::size_t>(c);
    const std::size_t i1 = std::min<std::size_t>(i0 + 1, size - 1);
    return {i0, i1, c - static_cast<float>(i0)};
}

[[gnu::always_inline]] inline float lerp(float a, float b, float t) { return (b - a) * t + a; }

// The eight cells a sample blends (as cell indices) and the weights along
// each axis: found once for a point, then applied to any grid or component.
struct Stencil {
    std::size_t corner[8];  // (x0|x1) + (y0|y1) + (z0|z1) in the order 000, 100, 010, 110, 001, 101, 011, 111
    float fx, fy, fz;
};

[[gnu::always_inline]] inline Stencil stencil(const Dims& dims, const Float3& position) {
    const AxisSpan x = axis_span(position[0], dims[0]);
    const AxisSpan y = axis_span(position[1], dims[1]);
    const AxisSpan z = axis_span(position[2], dims[2]);
    const std::size_t nx = dims[0];
    const std::size_t plane = nx * dims[1];
    const std::size_t y0 = y.i0 * nx, y1 = y.i1 * nx, z0 = z.i0 * plane, z1 = z.i1 * plane;
    return {{x.i0 + y0 + z0, x.i1 + y0 + z0, x.i0 + y1 + z0, x.i1 + y1 + z0, x.i0 + y0 + z1, x.i1 + y0 + z1,
             x.i0 + y1 + z1, x.i1 + y1 + z1},
            x.fraction,
            y.fraction,
            z.fraction};
}

// Along x on the four edges, then along y within each z layer, then along z.
[[gnu::always_inline]] inline float blend(const float* grid, const Stencil& s, std::size_t stride,
                                          std::size_t component) {
    const auto at = [&](int k) { return grid[s.corner[k] * stride + component]; };
    const float c00 = lerp(at(0), at(1), s.fx);
    const float c10 = lerp(at(2), at(3), s.fx);
    const float c01 = lerp(at(4), at(5), s.fx);
    const float c11 = lerp(at(6), at(7), s.fx);
    const float c0 = lerp(c00, c10, s.fy);
    const float c1 = lerp(c01, c11, s.fy);
    return lerp(c0, c1, s.fz);
}

}  // namespace detail

// A scalar grid of dims[0]·dims[1]·dims[2] values, x fastest.
[[gnu::always_inline]] inline float sample_scalar(std::span<const float> grid, const Dims& dims, const Float3& position) {
    return detail::blend(grid.data(), detail::stencil(dims, position), 1, 0);
}

// Component 0, 1 or 2 of the interleaved velocity grid.
[[gnu::always_inline]] inline float sample_vector_component(std::span<const float> grid, const Dims& dims, const Float3& position,
                                     std::size_t component) {
    return detail::blend(grid.data(), detail::stencil(dims, position), 3, component);
}

}  // namespace qv::simulation::smoke::sampling
