/*
 * Works on the open vertex list, since rotating a ring with its closing point still attached would
 * leave a duplicate inside it.
 */
#include "vector/overlay/assembly/canonical_ring.hpp"

#include <algorithm>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::overlay::assembly {

model::Ring canonicalize(model::Ring ring, bool counter_clockwise) {
    if (ring.size() < 2) return ring;
    ring.pop_back();
    const bool positive = exact::predicates::signed_area2(ring) > 0.0;
    if (positive != counter_clockwise && ring.size() >= 2) std::reverse(ring.begin(), ring.end());
    std::size_t smallest = 0;
    // Starting from (1,0), (0,0), (0,2), index 1 wins and the ring becomes (0,0), (0,2), (1,0),
    // (0,0).
    for (std::size_t i = 1; i < ring.size(); ++i)
        if (point_precedes(ring[i], ring[smallest])) smallest = i;
    std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(smallest), ring.end());
    ring.push_back(ring.front());
    return ring;
}

}  // namespace qv::vector::overlay::assembly
