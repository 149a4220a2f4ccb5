#include "vector/geometry/planar_measure.hpp"

#include <cmath>
#include <cstddef>

namespace qv::vector::geometry {

double planar_line_length(std::span<const Coord> positions) noexcept {
    double length = 0.0;
    for (std::size_t i = 1; i < positions.size(); ++i) {
        length += std::hypot(positions[i].x - positions[i - 1].x, positions[i].y - positions[i - 1].y);
    }
    return length;
}

double signed_ring_area(std::span<const Coord> ring) noexcept {
    double twice = 0.0;
    for (std::size_t i = 1; i < ring.size(); ++i) {
        twice += ring[i - 1].x * ring[i].y - ring[i].x * ring[i - 1].y;
    }
    return twice / 2.0;
}

}  // namespace qv::vector::geometry
