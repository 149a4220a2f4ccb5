// Polygon rings of the rasterisation tests drawn in pixel space (then mapped
// to the world through the grid under test): random stars, and rings whose
// vertices sit on cell corners and centres.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qv::geo::rasterize::testing {

struct GridSize {
    std::uint32_t width, height;
};

using PixelPath = std::vector<std::array<double, 2>>;  // (col, row) positions

// A star-shaped ring around (cx, cy) in pixel space, `n` vertices.
inline PixelPath star(std::mt19937& rng, double cx, double cy, double radius, int n) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PixelPath path;
    for (int i = 0; i < n; ++i) {
        const double angle = (i + 0.8 * unit(rng)) * 2.0 * M_PI / n;
        const double r = radius * (0.3 + 0.7 * unit(rng));
        path.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
    }
    return path;
}

// Vertices on cell corners and centres: edges run along cell sides and
// through cell centres.
inline PixelPath snapped(std::mt19937& rng, GridSize size, int n) {
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    std::uniform_int_distribution<int> col(-2, 2 * w + 2), row(-2, 2 * h + 2);
    PixelPath path;
    std::array<double, 2> at = {w / 2.0, h / 2.0};
    for (int i = 0; i < n; ++i) {
        // Alternate horizontal and vertical moves to half-cell positions.
        if (i % 2 == 0) at[0] = col(rng) * 0.5;
        else at[1] = row(rng) * 0.5;
        path.push_back(at);
    }
    path.push_back({path.front()[0], at[1]});
    return path;
}

}  // namespace qv::geo::rasterize::testing
