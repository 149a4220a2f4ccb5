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
    if (ring.empty()) return 0.0;
    // Summed about the first position: far from the origin the products of
    // raw coordinates are huge and nearly cancel, which loses the digits a
    // small ring's area is made of. For a closed ring the sum is the same.
    const Coord& origin = ring.front();
    double twice = 0.0;
    for (std::size_t i = 1; i < ring.size(); ++i) {
        const double ax = ring[i - 1].x - origin.x;
        const double ay = ring[i - 1].y - origin.y;
        const double bx = ring[i].x - origin.x;
        const double by = ring[i].y - origin.y;
        twice += ax * by - bx * ay;
    }
    // An open sequence differs from the sum of the raw products by the
    // closing edge's term, which moving the origin does not cancel: added
    // back, so its last edge still counts as missing.
    const Coord& last = ring.back();
    if (last.x != origin.x || last.y != origin.y) twice += origin.x * last.y - last.x * origin.y;
    return twice / 2.0;
}

}  // namespace qv::vector::geometry
