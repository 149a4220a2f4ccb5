#include "vector/overlay/sweep/exact_crossing.hpp"

namespace qv::vector::overlay::sweep {

exact::Expansion exact_difference(double a, double b) {
    return exact::expansion_of(exact::two_diff(a, b));
}

ExactCrossing exact_crossing(const Point& a, const Point& b, const Point& c, const Point& d) {
    const exact::Expansion x1 = exact_difference(b.x, a.x);
    const exact::Expansion y1 = exact_difference(b.y, a.y);
    const exact::Expansion x2 = exact_difference(d.x, c.x);
    const exact::Expansion y2 = exact_difference(d.y, c.y);
    const exact::Expansion x3 = exact_difference(c.x, a.x);
    const exact::Expansion y3 = exact_difference(c.y, a.y);
    // (b - a) x (d - c) and (c - a) x (d - c).
    exact::Expansion w = exact::cross_expansion(x1, y1, x2, y2);
    const exact::Expansion n = exact::cross_expansion(x3, y3, x2, y2);
    exact::Expansion x = exact::expansion_sum(exact::scale_expansion(w, a.x), exact::expansion_product(x1, n));
    exact::Expansion y = exact::expansion_sum(exact::scale_expansion(w, a.y), exact::expansion_product(y1, n));
    return ExactCrossing{std::move(x), std::move(y), std::move(w)};
}

}  // namespace qv::vector::overlay::sweep
