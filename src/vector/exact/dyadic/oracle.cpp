/*
 * Splits doubles into exact dyadic numbers and evaluates the two determinants on them, so that the
 * sign read at the end has seen no rounding. A non-finite coordinate empties the result of point,
 * and the sign functions pass that on before doing any arithmetic.
 */
#include "vector/exact/dyadic/oracle.hpp"

#include <bit>
#include <cmath>

namespace qv::vector::exact::dyadic {

std::optional<Dyadic> dyadic(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    if (v == 0.0) return Dyadic{};  // both zeros
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const auto biased = static_cast<std::int32_t>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const int sign = (bits >> 63) != 0 ? -1 : 1;
    // Subnormals have no implicit leading bit and share the exponent of the smallest normal
    // numbers, 1 - 1075.
    if (biased == 0) return Dyadic{BigInt::from_u64(fraction, sign), -1074};  // subnormal
    // The mantissa is read as a 53-bit integer, so the exponent drops by the bias 1023 and by 52
    // more. For 1.0, biased is 1023 and the result is 2^52 * 2^-52.
    return Dyadic{BigInt::from_u64(fraction + (std::uint64_t{1} << 52), sign), biased - 1075};
}

std::optional<Point> point(double x, double y) {
    auto px = dyadic(x);
    auto py = dyadic(y);
    if (!px || !py) return std::nullopt;
    return Point{std::move(*px), std::move(*py)};
}

Dyadic lift(const Point& p) { return Dyadic::add(Dyadic::mul(p.x, p.x), Dyadic::mul(p.y, p.y)); }

Dyadic cross(const Point& u, const Point& v) { return Dyadic::sub(Dyadic::mul(u.x, v.y), Dyadic::mul(u.y, v.x)); }

Point difference(const Point& a, const Point& b) { return {Dyadic::sub(a.x, b.x), Dyadic::sub(a.y, b.y)}; }

std::optional<int> orientation_sign(double ax, double ay, double bx, double by, double cx, double cy) {
    const auto a = point(ax, ay);
    const auto b = point(bx, by);
    const auto c = point(cx, cy);
    if (!a || !b || !c) return std::nullopt;
    // Taking c as the origin: (0, 0), (1, 0), (0, 1) gives (0, -1) x (1, -1) = 1, a
    // counter-clockwise turn.
    return cross(difference(*a, *c), difference(*b, *c)).sign();
}

std::optional<int> incircle_sign(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                 double dy) {
    const auto a = point(ax, ay);
    const auto b = point(bx, by);
    const auto c = point(cx, cy);
    const auto d = point(dx, dy);
    if (!a || !b || !c || !d) return std::nullopt;
    const Point ad = difference(*a, *d);
    const Point bd = difference(*b, *d);
    const Point cd = difference(*c, *d);
    const Dyadic sum = Dyadic::add(Dyadic::add(Dyadic::mul(lift(ad), cross(bd, cd)), Dyadic::mul(lift(bd), cross(cd, ad))),
                                   Dyadic::mul(lift(cd), cross(ad, bd)));
    return sum.sign();
}

int sign_of(double value) noexcept { return value > 0.0 ? 1 : value < 0.0 ? -1 : 0; }

}  // namespace qv::vector::exact::dyadic
