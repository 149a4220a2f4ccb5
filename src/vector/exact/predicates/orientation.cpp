// The staged orientation test: a floating-point filter with a proven error
// bound decides almost every call without allocating; only the doubtful
// remainder is evaluated exactly.
#include <cmath>
#include <limits>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::predicates {
namespace {

// Within it no product of coordinate differences or of their rounding errors
// overflows, and all are multiples of 2^-904, so none loses bits to
// underflow: the filter's bound holds and the expansions are exact.
constexpr int kOrientationWindow = 400;

Orientation staged(double ax, double ay, double bx, double by, double cx, double cy) noexcept;

}  // namespace

Orientation orient2d_with_stage_out_of_line(double ax, double ay, double bx, double by, double cx,
                                            double cy) noexcept {
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by) ||
        !std::isfinite(cx) || !std::isfinite(cy)) {
        return {PredicateStage::Filter, std::numeric_limits<double>::quiet_NaN()};
    }
    const double coordinates[] = {ax, ay, bx, by, cx, cy};
    if (within_window(coordinates, 0x1p-400, 0x1p400)) return staged(ax, ay, bx, by, cx, cy);
    const WindowShift scale = window_shift(coordinates, kOrientationWindow);
    if (scale.fits) {
        const int s = scale.shift;
        Orientation o = staged(std::ldexp(ax, s), std::ldexp(ay, s), std::ldexp(bx, s), std::ldexp(by, s),
                               std::ldexp(cx, s), std::ldexp(cy, s));
        // Back to the caller's units, never rounding a sign away.
        const double back = std::ldexp(o.value, -2 * s);
        if (o.value != 0.0) {
            o.value = back == 0.0 ? std::copysign(std::numeric_limits<double>::denorm_min(), o.value)
                      : std::isinf(back) ? std::copysign(std::numeric_limits<double>::max(), o.value)
                                         : back;
        }
        return o;
    }
    return {PredicateStage::Exact, static_cast<double>(wide_orientation_sign(coordinates))};
}

namespace {

Orientation staged(double ax, double ay, double bx, double by, double cx, double cy) noexcept {
    if (double det = 0.0; orientation_filter(ax, ay, bx, by, cx, cy, det)) return {PredicateStage::Filter, det};

    const TwoDoubles acx = two_diff(ax, cx);
    const TwoDoubles bcx = two_diff(bx, cx);
    const TwoDoubles acy = two_diff(ay, cy);
    const TwoDoubles bcy = two_diff(by, cy);

    // Exact differences (integer coordinates, for example) need no error
    // terms: four one-component operands.
    if (acx.lo == 0.0 && bcx.lo == 0.0 && acy.lo == 0.0 && bcy.lo == 0.0) {
        const double a[] = {acx.hi};
        const double b[] = {acy.hi};
        const double c[] = {bcx.hi};
        const double d[] = {bcy.hi};
        return {PredicateStage::Adaptive, top_component(cross_expansion(a, b, c, d))};
    }
    const Expansion a = expansion_of(acx);
    const Expansion b = expansion_of(acy);
    const Expansion c = expansion_of(bcx);
    const Expansion d = expansion_of(bcy);
    return {PredicateStage::Exact, top_component(cross_expansion(a, b, c, d))};
}

}  // namespace

}  // namespace qv::vector::exact::predicates
