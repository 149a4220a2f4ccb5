// Sums and products of expansions with zero elimination. Each result keeps
// the invariants the header states, so results feed back in as operands.
#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::predicates {

Expansion expansion_of(const TwoDoubles& t) {
    return t.lo != 0.0 ? Expansion{t.lo, t.hi} : Expansion{t.hi};
}

Expansion expansion_sum(std::span<const double> e, std::span<const double> f) {
    Expansion h = e.empty() ? Expansion{0.0} : Expansion(e.begin(), e.end());
    Expansion next;
    // Grow h by one component of f at a time; the cost is the product of the
    // lengths, which stays small for the short expansions of the predicates.
    for (const double b : f) {
        next.clear();
        next.reserve(h.size() + 1);
        double q = b;
        for (const double component : h) {
            const TwoDoubles s = two_sum(q, component);
            q = s.hi;
            if (s.lo != 0.0) next.push_back(s.lo);
        }
        if (q != 0.0 || next.empty()) next.push_back(q);
        h.swap(next);
    }
    return h;
}

Expansion scale_expansion(std::span<const double> e, double b) {
    if (e.empty() || b == 0.0) return Expansion{0.0};
    Expansion h;
    h.reserve(2 * e.size());
    const TwoDoubles first = two_product(b, e[0]);
    double q = first.hi;
    if (first.lo != 0.0) h.push_back(first.lo);
    for (std::size_t i = 1; i < e.size(); ++i) {
        const TwoDoubles p = two_product(e[i], b);
        const TwoDoubles s = two_sum(q, p.lo);
        if (s.lo != 0.0) h.push_back(s.lo);
        const TwoDoubles t = fast_two_sum(p.hi, s.hi);
        if (t.lo != 0.0) h.push_back(t.lo);
        q = t.hi;
    }
    if (q != 0.0 || h.empty()) h.push_back(q);
    return h;
}

Expansion expansion_product(std::span<const double> e, std::span<const double> f) {
    Expansion acc{0.0};
    for (const double component : f) acc = expansion_sum(acc, scale_expansion(e, component));
    return acc;
}

Expansion cross_expansion(std::span<const double> a, std::span<const double> b,
                          std::span<const double> c, std::span<const double> d) {
    const Expansion ad = expansion_product(a, d);
    Expansion bc = expansion_product(b, c);
    for (double& component : bc) component = -component;
    return expansion_sum(ad, bc);
}

Expansion lift_expansion(std::span<const double> e, std::span<const double> f) {
    return expansion_sum(expansion_product(e, e), expansion_product(f, f));
}

double top_component(std::span<const double> e) noexcept {
    for (std::size_t i = e.size(); i-- > 0;) {
        if (e[i] != 0.0) return e[i];
    }
    return 0.0;
}

}  // namespace qv::vector::exact::predicates
