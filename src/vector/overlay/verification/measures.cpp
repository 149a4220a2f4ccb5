/*
 * Computes areas and perimeters in plain doubles, taking each ring as closed by a repeated first
 * point, so the sums run over consecutive points only.
 */
#include "vector/overlay/verification/measures.hpp"

#include <cmath>

namespace qv::vector::overlay::verification {

double ring_area(const model::Ring& ring) {
    if (ring.size() < 2) return 0.0;
    double sum = 0.0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) sum += ring[k].x * ring[k + 1].y - ring[k].y * ring[k + 1].x;
    // The sign of the sum depends on the ring's direction: a 2 by 2 square sums to 8 or -8 and
    // gives 4 both ways.
    return std::fabs(0.5 * sum);
}

double area(const model::MultiPolygon& polygons) {
    double total = 0.0;
    for (const model::Polygon& polygon : polygons.polygons) {
        double holes = 0.0;
        for (const model::Ring& hole : polygon.holes) holes += ring_area(hole);
        total += ring_area(polygon.exterior) - holes;
    }
    return total;
}

double perimeter(const model::MultiPolygon& polygons) {
    double total = -0.0;
    const auto add_ring = [&total](const model::Ring& ring) {
        // Testing k + 1 < size, not k < size - 1, keeps the unsigned size of an empty ring from
        // wrapping around.
        for (std::size_t k = 0; k + 1 < ring.size(); ++k)
            total += std::hypot(ring[k + 1].x - ring[k].x, ring[k + 1].y - ring[k].y);
    };
    for (const model::Polygon& polygon : polygons.polygons) {
        add_ring(polygon.exterior);
        for (const model::Ring& hole : polygon.holes) add_ring(hole);
    }
    return total;
}

}  // namespace qv::vector::overlay::verification
