#include "geo/vector_geometry/segment_distance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "vector/exact/dyadic/dyadic.hpp"
#include "vector/exact/dyadic/oracle.hpp"

namespace qv::geo::vector_geometry {

namespace {

namespace dyadic = vector::exact::dyadic;
using dyadic::Dyadic;
using vector::geometry::Coord;

constexpr double kEpsilon = 0x1p-53;  // the unit roundoff

// Coordinates whose magnitude lies within these bounds square and multiply
// without overflow, and without underflow large enough to escape the bound.
constexpr double kSmallest = 0x1p-400;
constexpr double kLargest = 0x1p400;

double rounded_squared_distance(const Coord& p, const Coord& a, const Coord& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double m = dx * dx + dy * dy;
    double cx = a.x;
    double cy = a.y;
    if (m != 0.0) {
        double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / m;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        cx = a.x + t * dx;
        cy = a.y + t * dy;
    }
    const double ex = p.x - cx;
    const double ey = p.y - cy;
    return ex * ex + ey * ey;
}

// A non-negative rational: numerator over a positive denominator.
struct Ratio {
    Dyadic numerator;
    Dyadic denominator;
};

Dyadic one() { return Dyadic{dyadic::BigInt::from_u64(1, 1), 0}; }

Dyadic dot(const dyadic::Point& u, const dyadic::Point& v) {
    return Dyadic::add(Dyadic::mul(u.x, v.x), Dyadic::mul(u.y, v.y));
}

// The exact squared distance; nothing when a coordinate is not finite.
std::optional<Ratio> exact_squared_distance(const Coord& p_in, const Coord& a_in, const Coord& b_in) {
    const auto p = dyadic::point(p_in.x, p_in.y);
    const auto a = dyadic::point(a_in.x, a_in.y);
    const auto b = dyadic::point(b_in.x, b_in.y);
    if (!p || !a || !b) return std::nullopt;
    const dyadic::Point u = dyadic::difference(*p, *a);
    const dyadic::Point d = dyadic::difference(*b, *a);
    const Dyadic m = dot(d, d);
    // The nearest point of the segment is a, b, or the foot of the
    // perpendicular, as the projection of u on d falls.
    const Dyadic along = dot(u, d);
    if (m.sign() == 0 || along.sign() <= 0) return Ratio{dot(u, u), one()};
    if (Dyadic::sub(along, m).sign() >= 0) {
        const dyadic::Point w = dyadic::difference(*p, *b);
        return Ratio{dot(w, w), one()};
    }
    const Dyadic c = dyadic::cross(d, u);
    return Ratio{Dyadic::mul(c, c), m};
}

int compare(const Ratio& u, const Ratio& v) {
    return Dyadic::sub(Dyadic::mul(u.numerator, v.denominator), Dyadic::mul(v.numerator, u.denominator)).sign();
}

// x - y when the rounded difference is exact: Knuth's two-sum recovers the
// rounding error of a sum exactly (round to nearest, no overflow), so a
// zero error means no rounding happened.
std::optional<double> exact_difference(double x, double y) {
    const double s = x - y;
    if (!std::isfinite(s)) return std::nullopt;
    const double bv = s - x;
    const double e = (x - (s - bv)) + (-y - bv);
    if (e != 0.0) return std::nullopt;
    return s;
}

}  // namespace

SegmentDistance segment_distance(const Coord& p_in, const Coord& a_in, const Coord& b_in) {
    // Distance does not change under translation, and the error bound below
    // grows with the largest coordinate: moved to a (when every difference
    // is exact) the bound follows the span's size, not how far the span
    // lies from the origin, and the exact fallback is rarely needed.
    Coord p = p_in;
    Coord a = a_in;
    Coord b = b_in;
    const auto px = exact_difference(p_in.x, a_in.x);
    const auto py = exact_difference(p_in.y, a_in.y);
    const auto bx = exact_difference(b_in.x, a_in.x);
    const auto by = exact_difference(b_in.y, a_in.y);
    if (px && py && bx && by) {
        p = Coord{*px, *py};
        a = Coord{0.0, 0.0};
        b = Coord{*bx, *by};
    }
    SegmentDistance out{p, a, b, rounded_squared_distance(p, a, b), std::numeric_limits<double>::infinity()};
    const double m = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(a.x), std::fabs(a.y), std::fabs(b.x),
                               std::fabs(b.y)});
    if (m == 0.0) {
        out.error = 0.0;
    } else if (std::isfinite(out.squared) && m >= kSmallest && m <= kLargest) {
        // Each component of the rounded offset from the nearest point is
        // off by at most a few units in the last place of the largest
        // coordinate (bounded here by 64 of them); its square and sum add
        // that much times the offset's length, and a few roundings more.
        const double offset_error = 64.0 * kEpsilon * m;
        out.error = 3.0 * (std::sqrt(out.squared) + 2.0 * offset_error) * offset_error + 8.0 * kEpsilon * out.squared;
    }
    return out;
}

bool farther_than(const SegmentDistance& d, double tolerance) {
    const double squared_tolerance = tolerance * tolerance;
    if (std::isfinite(d.error) && std::isfinite(squared_tolerance)) {
        if (d.squared - d.error > squared_tolerance * (1.0 + 4.0 * kEpsilon)) return true;
        if (d.squared + d.error <= squared_tolerance * (1.0 - 4.0 * kEpsilon)) return false;
    }
    const auto exact = exact_squared_distance(d.p, d.a, d.b);
    const auto t = dyadic::dyadic(tolerance);
    if (!exact || !t) return d.squared > squared_tolerance;
    return compare(*exact, Ratio{Dyadic::mul(*t, *t), one()}) > 0;
}

bool farther(const SegmentDistance& u, const SegmentDistance& v) {
    if (std::isfinite(u.error) && std::isfinite(v.error)) {
        if (u.squared - u.error > v.squared + v.error) return true;
        if (u.squared + u.error <= v.squared - v.error) return false;
    }
    const auto exact_u = exact_squared_distance(u.p, u.a, u.b);
    const auto exact_v = exact_squared_distance(v.p, v.a, v.b);
    if (!exact_u || !exact_v) return u.squared > v.squared;
    return compare(*exact_u, *exact_v) > 0;
}

}  // namespace qv::geo::vector_geometry
