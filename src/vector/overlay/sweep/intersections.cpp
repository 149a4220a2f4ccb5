#include <algorithm>
#include <cmath>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/sweep/exact_crossing.hpp"
#include "vector/overlay/sweep/point_order.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::sweep {
namespace {

namespace exact = qv::vector::exact;

// -1, 0 or 1; NaN (a non-finite coordinate) counts as no side at all.
int orientation_sign(const model::Point& p, const model::Point& q, const model::Point& r) noexcept {
    const double v = exact::predicates::orient2d_with_stage(p.x, p.y, q.x, q.y, r.x, r.y).value;
    return (v > 0.0) - (v < 0.0);
}

// Whether all eight coordinates lie in the range where the orientation
// filter's error bound holds (as within_orientation_window decides, NaN
// outside): tested without a branch per coordinate, since nearly every pair
// passes.
bool in_filter_window(const model::Point& a, const model::Point& b, const model::Point& c,
                      const model::Point& d) noexcept {
    const double v[8] = {a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y};
    bool inside = true;
    for (const double x : v) {
        const double m = std::fabs(x);
        inside &= (m <= 0x1p400) & ((m >= 0x1p-400) | (m == 0.0));
    }
    return inside;
}

bool exactly_collinear(const model::Point& p, const model::Point& q, const model::Point& r) noexcept {
    return exact::predicates::orient2d_with_stage(p.x, p.y, q.x, q.y, r.x, r.y).value == 0.0;
}

// On the closed segment u-w: in its box and exactly on its line. fmin and
// fmax ignore a NaN operand.
bool lies_on(const model::Point& p, const model::Point& u, const model::Point& w) noexcept {
    return std::fmin(u.y, w.y) <= p.y && p.y <= std::fmax(u.y, w.y) && std::fmin(u.x, w.x) <= p.x &&
           p.x <= std::fmax(u.x, w.x) && exactly_collinear(u, w, p);
}

// One double from an expansion: its components added smallest first, one
// rounding at a time, from -0.0 so that a lone zero keeps its sign.
double summed(const exact::predicates::Expansion& e) noexcept {
    double acc = -0.0;
    for (const double c : e) {
        acc += c;
    }
    return acc;
}

// The crossing point a + (n / w)(b - a) of two properly crossing segments,
// from exact numerators, rounded by two divisions at the end.
model::Point crossing_point(const model::Point& a, const model::Point& b, const model::Point& c, const model::Point& d) {
    const ExactCrossing crossing = exact_crossing(a, b, c, d);
    const double w = summed(crossing.w);
    return model::Point{summed(crossing.x) / w, summed(crossing.y) / w};
}

}  // namespace

std::size_t intersections_into(const model::Segment& s1, const model::Segment& s2, model::Point (&out)[4]) {
    const model::Point& a = s1.start;
    const model::Point& b = s1.end;
    const model::Point& c = s2.start;
    const model::Point& d = s2.end;
    // The eight coordinates are checked against the filter's range once, not
    // six times in each of the four tests: most pairs the sweep hands over
    // lie side by side and are told apart by the filter alone.
    const bool filtered = in_filter_window(a, b, c, d);
    const auto sign = [filtered](const model::Point& p, const model::Point& q, const model::Point& r) {
        double det = 0.0;
        if (filtered && exact::predicates::orientation_filter(p.x, p.y, q.x, q.y, r.x, r.y, det)) {
            return (det > 0.0) - (det < 0.0);
        }
        return orientation_sign(p, q, r);
    };
    // When both ends of one segment lie strictly on one side of the other's
    // line, so does all of it: nothing is shared, and the remaining tests
    // (the sweep's most common case) can be skipped.
    const int o1 = sign(a, b, c);
    const int o2 = sign(a, b, d);
    if (o1 * o2 > 0) {
        return 0;
    }
    const int o3 = sign(c, d, a);
    const int o4 = sign(c, d, b);
    if (o3 * o4 > 0) {
        return 0;
    }
    if (o1 != 0 && o2 == -o1 && o3 != 0 && o4 == -o3) {
        out[0] = crossing_point(a, b, c, d);
        return 1;
    }

    // Touching or collinear: the endpoints that lie on both segments. A proper
    // crossing has none, so the two cases exclude each other.
    std::size_t count = 0;
    for (const model::Point* p : {&a, &b, &c, &d}) {
        if (lies_on(*p, a, b) && lies_on(*p, c, d) && std::find(out, out + count, *p) == out + count) {
            out[count++] = *p;
        }
    }
    // No two of them are equal, so no two tie in the order: any sort is the
    // stable one.
    std::sort(out, out + count, point_precedes);
    return count;
}

std::vector<model::Point> intersections(const model::Segment& s1, const model::Segment& s2) {
    model::Point points[4];
    const std::size_t count = intersections_into(s1, s2, points);
    return std::vector<model::Point>(points, points + count);
}

}  // namespace qv::vector::overlay::sweep
