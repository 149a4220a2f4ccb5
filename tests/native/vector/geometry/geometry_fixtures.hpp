// Rings the geometry tests build their cases from.
#pragma once

#include "vector/geometry/geometry.hpp"

namespace qv::vector::geometry::testing_rings {

// The axis-aligned square [x0, x1] x [y0, y1], closed, counter-clockwise.
inline Ring square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// The shoelace area of a closed ring, signed (positive counter-clockwise).
inline double ring_area(const Ring& ring) {
    double s = 0.0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) s += ring[k].x * ring[k + 1].y - ring[k + 1].x * ring[k].y;
    return s / 2.0;
}

}  // namespace qv::vector::geometry::testing_rings
