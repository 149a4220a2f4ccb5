/*
 * Finds where two lines cross without dividing or rounding: coordinate differences become
 * expansions, their cross products give a shared denominator and a position along a->b, and both
 * coordinates stay numerators over it.
 */
#include "vector/overlay/sweep/exact_crossing.hpp"

namespace qv::vector::overlay::sweep {

exact::predicates::Expansion exact_difference(double a, double b) {
    return exact::predicates::expansion_of(exact::predicates::two_diff(a, b));
}

ExactCrossing exact_crossing(const model::Point& a, const model::Point& b, const model::Point& c, const model::Point& d) {
    const exact::predicates::Expansion x1 = exact_difference(b.x, a.x);
    const exact::predicates::Expansion y1 = exact_difference(b.y, a.y);
    const exact::predicates::Expansion x2 = exact_difference(d.x, c.x);
    const exact::predicates::Expansion y2 = exact_difference(d.y, c.y);
    const exact::predicates::Expansion x3 = exact_difference(c.x, a.x);
    const exact::predicates::Expansion y3 = exact_difference(c.y, a.y);
    // (b - a) x (d - c) and (c - a) x (d - c).
    exact::predicates::Expansion w = exact::predicates::cross_expansion(x1, y1, x2, y2);
    // n / w is the fraction of a->b at which the crossing lies; w may be negative. For
    // (0,0)->(2,2) and (0,2)->(2,0), w = -8 and n = -4: halfway, with x = -8, so x / w = 1.
    const exact::predicates::Expansion n = exact::predicates::cross_expansion(x3, y3, x2, y2);
    // a.x is a single double, so scaling w suffices; x1 may hold two terms and needs the full
    // product.
    exact::predicates::Expansion x = exact::predicates::expansion_sum(exact::predicates::scale_expansion(w, a.x), exact::predicates::expansion_product(x1, n));
    exact::predicates::Expansion y = exact::predicates::expansion_sum(exact::predicates::scale_expansion(w, a.y), exact::predicates::expansion_product(y1, n));
    return ExactCrossing{std::move(x), std::move(y), std::move(w)};
}

}  // namespace qv::vector::overlay::sweep
