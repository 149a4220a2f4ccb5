// Twice the signed area of a ring by the shoelace formula, summed exactly so
// that the sign (the ring's orientation) is right however thin the ring.
#include <cmath>
#include <limits>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact {

double signed_area2(std::span<const overlay::Point> ring) {
    for (const overlay::Point& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::numeric_limits<double>::quiet_NaN();
    }
    if (ring.size() < 3) return 0.0;
    const bool closed = ring.front().x == ring.back().x && ring.front().y == ring.back().y;
    const std::size_t m = closed ? ring.size() - 1 : ring.size();

    Expansion acc{0.0};
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t j = i + 1 < m ? i + 1 : 0;
        const Expansion p1 = expansion_of(two_product(ring[i].x, ring[j].y));
        Expansion p2 = expansion_of(two_product(ring[i].y, ring[j].x));
        for (double& component : p2) component = -component;
        acc = expansion_sum(acc, expansion_sum(p1, p2));
    }
    return top_component(acc);
}

}  // namespace qv::vector::exact
