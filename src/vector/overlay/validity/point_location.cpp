#include "vector/overlay/validity/point_location.hpp"

#include <algorithm>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::overlay::validity {
namespace {

double orientation(const Point& a, const Point& b, const Point& p) noexcept {
    return exact::orient2d_with_stage(a.x, a.y, b.x, b.y, p.x, p.y).value;
}

}  // namespace

bool lies_on_edge(const Point& p, const Point& a, const Point& b) noexcept {
    return orientation(a, b, p) == 0.0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

Location locate(const Point& p, std::span<const Point> ring) noexcept {
    long winding = 0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        const Point& a = ring[k];
        const Point& b = ring[k + 1];
        if (lies_on_edge(p, a, b)) {
            return Location::Boundary;
        }
        // Upward edges with p strictly to their left count +1, downward ones
        // with p strictly to their right -1; half-open in y so that a vertex
        // at p's height is counted once.
        if (a.y <= p.y && p.y < b.y && orientation(a, b, p) > 0.0) {
            ++winding;
        } else if (b.y <= p.y && p.y < a.y && orientation(a, b, p) < 0.0) {
            --winding;
        }
    }
    return winding != 0 ? Location::Inside : Location::Outside;
}

}  // namespace qv::vector::overlay::validity
