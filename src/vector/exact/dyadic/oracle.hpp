// The exact oracle: finite doubles as dyadic numbers and the exact signs of
// the orientation and incircle determinants, with no rounding anywhere.
#pragma once

#include <optional>

#include "vector/exact/dyadic/dyadic.hpp"

namespace qv::vector::exact::dyadic {

struct Point {
    Dyadic x;
    Dyadic y;
};

// The double's exact value; nothing for an infinity or NaN, which has none.
std::optional<Dyadic> dyadic(double v);
std::optional<Point> point(double x, double y);

// p.x^2 + p.y^2
Dyadic lift(const Point& p);
// u.x v.y - u.y v.x
Dyadic cross(const Point& u, const Point& v);
Point difference(const Point& a, const Point& b);

// The sign (-1, 0, +1) of (ax - cx)(by - cy) - (ay - cy)(bx - cx); nothing
// when a coordinate is not finite.
std::optional<int> orientation_sign(double ax, double ay, double bx, double by, double cx, double cy);
// The sign of the incircle determinant: positive when d lies inside the
// circle through a, b, c taken counter-clockwise, zero when the four points
// are cocircular; nothing when a coordinate is not finite.
std::optional<int> incircle_sign(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                 double dy);

// The sign (-1, 0, +1) read from a staged or plain predicate's value, to set
// against the exact one: NaN reads as 0, as zero does.
int sign_of(double value) noexcept;

}  // namespace qv::vector::exact::dyadic
