// The exact arithmetic of a proper crossing: the crossing point of two
// segments as homogeneous expansions, before any rounding. Shared by the pair
// test, which rounds it, and the ordered sweep, which compares it exactly.
#pragma once

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::sweep {

// a - b exactly: [error, difference], or [difference] when it is exact.
exact::predicates::Expansion exact_difference(double a, double b);

// The crossing of a->b and c->d is (x / w, y / w): w = (b - a) x (d - c),
// x = a.x w + (b.x - a.x) n and y = a.y w + (b.y - a.y) n with
// n = (c - a) x (d - c). Meaningful when the segments' lines are not
// parallel (w not zero).
struct ExactCrossing {
    exact::predicates::Expansion x;
    exact::predicates::Expansion y;
    exact::predicates::Expansion w;
};

ExactCrossing exact_crossing(const model::Point& a, const model::Point& b, const model::Point& c, const model::Point& d);

}  // namespace qv::vector::overlay::sweep
